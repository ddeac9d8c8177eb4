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
// A download that ended with a failed step is not done. While the user
// stays signed in on the same connection its failed steps are asked again,
// by themselves after a pause (the session's command time-out, at most
// kDownloadRetries times in a run), and at once when the host calls
// PrepareData again; queries that come meanwhile wait for them. A pause
// the session could not take, its 77 pending commands all live, is armed
// as soon as the host hands an event back, which releases one.
//
// A step goes out only while the user is signed in on the connection the
// run began on. A loss cuts the run short: what it did not ask waits,
// with its queries, for the next successful sign-in, which runs the
// download again: the group list again (new groups added, names and
// counts replaced), one whole pass of the friend pages up to the new
// total, each friend taking the place of the record held for it under any
// group, then the steps that did not load and the profiles the last run
// did not bring. Once that pass is whole, the friends none of its pages
// brought are dropped; a pass another loss cut short drops nothing. What a
// run left pending on the lost connection times out later: before the next
// sign-in it answers its queries as any failed step; after it, the new run
// answers them. An answer that came on another connection than its run's,
// and any result of an earlier run, changes nothing. A sign-in answer that
// a connection loss the host has already handed back outlived signs
// nothing in.
//
// Whether the user is signed in on the current connection is judged on the
// host's thread against the connection losses the network thread has
// reported: a loss it has not reported yet when a step is handed to the
// session lets that step go out, as if sent just before the loss.
//
// The download's commands carry their run in a mark of their own
// (CZLMsg::download_run), which no host command carries. They go out with
// an empty callback and both cookies 0, so their results never reach the
// host as JSON; but a profile request goes through the dispatcher like the
// host's get_user_info, so a profile the store already holds is answered
// to the host's result slot at once (empty callback, cookies 0).
#ifndef ZELANI_CORE_FIRST_DOWNLOAD_H_
#define ZELANI_CORE_FIRST_DOWNLOAD_H_

#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/message_server_session.h"
#include "net/msg_wrap.h"
#include "platform/os_time.h"

class CZLClient;
class CZLMsg;

constexpr int32_t kFriendPageSize = 100;
// Pages and profiles out at a time, well below the session's 77 so that the
// host's own commands still find room.
constexpr int32_t kFriendPageWindow = 8;
constexpr int32_t kProfileWindow = 8;
// Failed steps asked again by themselves, per run and per PrepareData.
constexpr int32_t kDownloadRetries = 3;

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
  // The client's count of lost connections when the sign-in the run began
  // on was answered: the run's connection.
  uint32_t connection = 0;
  // Pauses left before failed steps are left for PrepareData or the next
  // sign-in, and whether one is under way.
  int32_t retries_left = kDownloadRetries;
  bool pause_out = false;
  // A pause was due but the session had no room for it.
  bool pause_refused = false;

  // The run's own group list came: its groups, counts and friend total
  // are the server's now.
  bool groups_in = false;

  // Requests out.
  bool self_out = false;
  bool groups_out = false;
  bool roundtables_out = false;
  bool contacts_out = false;

  // Friend pages: 64-bit, so that a start near the end of the int range
  // cannot wrap.
  int64_t friend_total = 0;
  int64_t next_page_start = 0;
  int32_t pages_in_flight = 0;
  bool pages_refused = false;  // the session refused one: no more are sent
  bool pages_failed = false;   // one came back failed: the list is not whole
  // The friends the pass brought (its pages, and any the server named by
  // itself meanwhile); once it is whole, the friends held are these.
  std::unordered_set<int32_t> friends_brought;
  int64_t friends_brought_held = 0;  // of those, the ones the store held when they came
  bool friends_whole = false;  // the run's pass came back whole

  // Profiles of the recent contacts the store did not know.
  std::deque<int32_t> profiles_to_send;
  std::map<int32_t, int32_t> profiles_in_flight;  // user id -> commands taken
  std::vector<int32_t> profiles_failed;           // refused or failed: asked for again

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

// The pause before failed steps are asked again. The session keeps it
// pending without sending anything (it has no frame to write) and reports
// it as timed out once the command time-out has passed; the host hands that
// back like any time-out, and the failed steps go out again from within
// that HandlePbMsg, on the host's thread. Its stamp is one session tick
// early, so that the tick that reports it comes within the command
// time-out (30 s), not up to a tick after it.
class DownloadPause final : public MsgWrap {
 public:
  explicit DownloadPause(int32_t run) : run_(run) {}
  int Serialize(uint8_t*, uint32_t*) override { return ERR_FAILED; }
  void StampSendTime() override { MsgWrap::StampSendTime(os_tick_ms() - kSessionTickMs); }
  int OnResult(int, const uint8_t*, uint32_t) override { return 0; }
  int32_t run() const { return run_; }

 private:
  const int32_t run_;
};

// The `call_param` of a profile request: the integer {"user_id":N}.
std::string ProfileParams(int32_t user_id);

// A new run (PrepareData, signed in): the own profile unless loaded, then
// the group list, whose result starts the pass of the friend pages.
void StartDownload(CZLClient& client);

// The failed steps of the run under way, asked again when the user is
// signed in on its connection. A call for the host (PrepareData) gives the
// run its pauses back.
void AskFailedStepsAgain(CZLClient& client, bool for_host);

// An event handed back has released its object, so the session has room
// again: a pause it refused for want of room is armed now.
void RearmRefusedPause(CZLClient& client);

// A pause handed back: the failed steps of its run go out again.
void DownloadPauseEnded(CZLClient& client, const DownloadPause& pause);

// Every step loaded and every profile asked for came.
bool DownloadComplete(const CZLClient& client);

// A connection event: a download that started and has not completed runs
// again after the next successful sign-in.
void DownloadConnectionLost(CZLClient& client);

// A friend the server named by itself (a get_friend result) while a pass
// of the friend pages is under way: it counts as brought by the pass, which
// may have been paged before the friend came.
void FriendNamedByServer(CZLClient& client, int32_t user_id);

// A get_user_info result or time-out: counts down a profile the chain asked
// for and sends the next; answers the queries that wait on the own profile
// or on the recent contacts when they can be answered.
void ProfileArrived(CZLClient& client, CZLMsg& command, bool own_user);

#endif  // ZELANI_CORE_FIRST_DOWNLOAD_H_
