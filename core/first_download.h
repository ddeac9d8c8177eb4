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
// answered with what the store holds, and later ones at once.
//
// A download that has not completed when the connection is lost runs again
// after the next successful sign-in: a new run asks only for the steps that
// did not load (the friend pages all again, whose friends already held are
// not added twice, and the profiles the last run did not bring), and its
// queries wait for it. What an earlier run left pending on the lost
// connection times out later; each command of the chain carries its run in
// cookie1 (none of them answers the host, so no host sees it), and a result
// of an earlier run changes nothing.
#ifndef ZELANI_CORE_FIRST_DOWNLOAD_H_
#define ZELANI_CORE_FIRST_DOWNLOAD_H_

#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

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
  // The run under way; 0 before the first.
  int32_t run = 0;
  // The recent contacts came in, in this run or an earlier one.
  bool contacts_received = false;

  // The rest belongs to the run under way.
  // Friend pages: 64-bit, so that a start near the end of the int range
  // cannot wrap.
  int64_t friend_total = 0;
  int64_t next_page_start = 0;
  int32_t pages_in_flight = 0;
  bool pages_refused = false;  // the session refused one: no more are sent
  bool pages_failed = false;   // one came back failed: the list is not whole

  // Profiles of the recent contacts the store did not know.
  std::deque<int32_t> profiles_to_send;
  std::map<int32_t, int32_t> profiles_in_flight;  // user id -> commands taken
  std::vector<int32_t> profiles_failed;           // refused or failed: asked for in the next run

  // Steps that failed.
  bool self_failed = false;
  bool groups_failed = false;
  bool friends_failed = false;
  bool roundtables_failed = false;
  bool contacts_failed = false;

  // The recent contacts are in and no profile is left to come.
  bool ContactsSettled() const {
    return contacts_received && profiles_to_send.empty() && profiles_in_flight.empty();
  }
  // The next run: what this one did not bring of the profiles is asked for
  // again; the rest starts afresh.
  void BeginRun();
};

// The `call_param` of a profile request: the integer {"user_id":N}.
std::string ProfileParams(int32_t user_id);

// A new run (PrepareData, signed in): the own profile, then the group list,
// each unless loaded; with the groups loaded, the first step after them
// that did not load.
void StartDownload(CZLClient& client);

// Every step loaded and every profile asked for came.
bool DownloadComplete(const CZLClient& client);

// A connection event: a download that started and has not completed runs
// again after the next successful sign-in.
void DownloadConnectionLost(CZLClient& client);

// A get_user_info result or time-out: counts down a profile the chain asked
// for and sends the next; answers the queries that wait on the own profile
// or on the recent contacts when they can be answered.
void ProfileArrived(CZLClient& client, CZLMsg& command, bool own_user);

#endif  // ZELANI_CORE_FIRST_DOWNLOAD_H_
