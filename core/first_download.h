// The first download of the user's data, which PrepareData starts with the
// group list: the group list, the friend list in pages of 100, the round
// tables, the recent contacts, then the profile of every recent contact the
// store does not know. Each result starts the next step and answers the
// host queries that waited for its data.
//
// The chain keeps within the session's limit of pending commands: friend
// pages and profiles go out a few at a time, the next as one comes back.
// No query waits for ever: when a step fails (a time-out, a failed result,
// a refused send) the queries waiting on it and on the steps after it are
// answered with what the store holds, and later ones at once. The chain is
// never started again.
#ifndef ZELANI_CORE_FIRST_DOWNLOAD_H_
#define ZELANI_CORE_FIRST_DOWNLOAD_H_

#include <stdint.h>

#include <deque>
#include <map>
#include <string>

class CZLClient;
class CZLMsg;

constexpr int32_t kFriendPageSize = 100;
// Pages and profiles out at a time, well below the session's 77 so that the
// host's own commands still find room.
constexpr int32_t kFriendPageWindow = 8;
constexpr int32_t kProfileWindow = 8;

// The result handlers of the four commands of the chain.
void OnGroupListResult(CZLClient& client, CZLMsg& command);
void OnFriendListResult(CZLClient& client, CZLMsg& command);
void OnRoundtableListResult(CZLClient& client, CZLMsg& command);
void OnUnitedContactListResult(CZLClient& client, CZLMsg& command);

// Where the chain stands; held by the client.
struct DownloadProgress {
  // Friend pages: 64-bit, so that a start near the end of the int range
  // cannot wrap.
  int64_t friend_total = 0;
  int64_t next_page_start = 0;
  int32_t pages_in_flight = 0;
  bool pages_refused = false;  // the session refused one: no more are sent

  // Profiles of the recent contacts the store did not know.
  bool contacts_received = false;
  std::deque<int32_t> profiles_to_send;
  std::map<int32_t, int32_t> profiles_in_flight;  // user id -> commands taken

  // Steps that failed.
  bool self_failed = false;
  bool groups_failed = false;
  bool roundtables_failed = false;
  bool contacts_failed = false;

  // The recent contacts are in and no profile is left to come.
  bool ContactsSettled() const {
    return contacts_received && profiles_to_send.empty() && profiles_in_flight.empty();
  }
};

// The own profile or the group list failed: PrepareData could not send it,
// or its result failed.
// The `call_param` of a profile request: the integer {"user_id":N}.
std::string ProfileParams(int32_t user_id);

void OwnProfileFailed(CZLClient& client);
void GroupListFailed(CZLClient& client);

// A get_user_info result or time-out: counts down a profile the chain asked
// for and sends the next; answers the queries that wait on the own profile
// or on the recent contacts when they can be answered.
void ProfileArrived(CZLClient& client, CZLMsg& command, bool own_user);

#endif  // ZELANI_CORE_FIRST_DOWNLOAD_H_
