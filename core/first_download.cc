#include "core/first_download.h"

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/client.h"
#include "core/command_sender.h"
#include "core/commands.h"
#include "core/result_writers.h"
#include "core/waiting_queries.h"
#include "store/local_store.h"

namespace {

// Every command of the chain goes out without a callback and with both
// cookies 0; its run is in its own mark. Its parameters are the compact
// JSON of integer members.
const std::string kNoCallback;

std::string PageParams(int64_t start) {
  return "{\"start\":" + std::to_string(start) + ",\"limit\":" + std::to_string(kFriendPageSize) + "}";
}

const char kRoundtableListParams[] = "{\"member\":1}";
const char kUnitedContactListParams[] = "{\"limit\":52,\"start\":0,\"combine\":3}";

bool Succeeded(const CZLMsg& command) { return command.response_frame.state(); }

// A result of the run under way that counts for it: not of an earlier run,
// and, for an answer, one that came on the run's connection. The session
// writes no frame kept from a failed connection and none before a sign-in,
// so an answer on a later connection should not come; were one to, it
// would belong to a run that connection's loss cut short, and the next run
// asks again.
// No host command reaches the chain's own four commands, so one without a
// mark can only be handed back before any run (a test or fuzzer feeding
// results in): it counts for run 0.
bool Counts(const CZLClient& client, const CZLMsg& command) {
  const DownloadProgress& p = client.download_;
  if (command.download_run.value_or(0) != p.run) return false;
  return !command.answered_after_losses || *command.answered_after_losses == p.connection;
}

// A profile request of the run under way. Profiles share their command
// with the host's get_user_info, which carries no mark and counts for
// nothing here.
bool CountsAsProfile(const CZLClient& client, const CZLMsg& command) {
  return command.download_run.has_value() && Counts(client, command);
}

// Nothing goes out between a loss and the next sign-in, nor on a sign-in
// later than the run's.
bool MaySend(const CZLClient& client) {
  return client.SignedInOnCurrentConnection() && client.signed_in_after_losses() == client.download_.connection;
}

void AnswerUnitedContactListIfReady(CZLClient& client) {
  if (!client.united_contact_list_queue_.empty() && UnitedContactListReady(client)) {
    AnswerUnitedContactListQueue(client);
  }
}

// After a failed step: a pause, then the failed steps again, while the
// user stays signed in on the run's connection and the run has pauses left.
// A pause the session does not take (77 pending) is armed again once an
// event handed back has made room (RearmRefusedPause).
void ScheduleRetry(CZLClient& client) {
  DownloadProgress& p = client.download_;
  if (p.pause_out || p.retries_left <= 0 || !MaySend(client)) return;
  // The session holds it from here and reports it as timed out.
  std::unique_ptr<MsgWrap> pause = std::make_unique<DownloadPause>(p.run);
  p.pause_refused = !IsTaken(HandToSession(pause));
  if (p.pause_refused) return;
  --p.retries_left;
  p.pause_out = true;
}

// `no_successful_answer`: the request was not taken, timed out or was
// refused. A profile the server answered with success but without its data
// is not asked again by itself (the answer would be the same); PrepareData
// asks it again.
void OwnProfileFailed(CZLClient& client, bool no_successful_answer) {
  client.download_.self_failed = true;
  AnswerSelfUserInfoQueue(client);
  if (no_successful_answer) ScheduleRetry(client);
}

// A failed step answers the queries waiting on it and on the steps after
// it; the ready tests then answer later ones at once.
void GroupsFailed(CZLClient& client) {
  client.download_.groups_failed = true;
  AnswerGroupListQueue(client);
  AnswerFriendListQueue(client);
  AnswerRoundtableListQueue(client);
  AnswerUnitedContactListQueue(client);
  ScheduleRetry(client);
}

void RoundtablesFailed(CZLClient& client) {
  client.download_.roundtables_failed = true;
  AnswerRoundtableListQueue(client);
  AnswerUnitedContactListQueue(client);
  ScheduleRetry(client);
}

void ContactsFailed(CZLClient& client) {
  client.download_.contacts_failed = true;
  AnswerUnitedContactListQueue(client);
  ScheduleRetry(client);
}

int32_t ProfilesInFlight(const DownloadProgress& p) {
  int32_t count = 0;
  for (const auto& entry : p.profiles_in_flight) count += entry.second;
  return count;
}

void SendProfiles(CZLClient& client) {
  DownloadProgress& p = client.download_;
  int32_t in_flight = ProfilesInFlight(p);
  bool failed = false;
  while (MaySend(client) && in_flight < kProfileWindow && !p.profiles_to_send.empty()) {
    const int32_t user_id = p.profiles_to_send.front();
    p.profiles_to_send.pop_front();
    // A profile that came in meanwhile needs no request.
    if (client.store().FindUser(user_id) != nullptr) continue;
    if (IsTaken(client.Dispatch("get_user_info", ProfileParams(user_id), kNoCallback, 0, 0, p.run))) {
      ++p.profiles_in_flight[user_id];
      ++in_flight;
    } else {
      p.profiles_failed.push_back(user_id);
      failed = true;
    }
  }
  if (failed) ScheduleRetry(client);
}

void RequestOwnProfile(CZLClient& client) {
  DownloadProgress& p = client.download_;
  if (client.self_loaded_ || p.self_out || !MaySend(client)) return;
  // A request the session does not take is a failed step of the download.
  if (IsTaken(client.Dispatch("get_user_info", ProfileParams(client.store().user_id), kNoCallback, 0, 0, p.run))) {
    p.self_out = true;
  } else {
    OwnProfileFailed(client, true);
  }
}

// The recent contacts; when an earlier run brought them, the profiles it
// did not.
void RequestContacts(CZLClient& client) {
  DownloadProgress& p = client.download_;
  if (p.contacts_received) {
    SendProfiles(client);
    AnswerUnitedContactListIfReady(client);
    return;
  }
  if (p.contacts_out || !MaySend(client)) return;
  if (IsTaken(SendUnitedContactList(client, "united_contact_list", kUnitedContactListParams, kNoCallback, 0, 0,
                                    p.run))) {
    p.contacts_out = true;
  } else {
    ContactsFailed(client);
  }
}

// The round tables, or what follows them when an earlier run brought them.
void RequestRoundtables(CZLClient& client) {
  DownloadProgress& p = client.download_;
  if (client.roundtables_loaded_) {
    RequestContacts(client);
    return;
  }
  if (p.roundtables_out || !MaySend(client)) return;
  if (IsTaken(SendRoundTableList(client, "roundtable_list", kRoundtableListParams, kNoCallback, 0, 0, p.run))) {
    p.roundtables_out = true;
  } else {
    RoundtablesFailed(client);
  }
}

bool FriendsEnded(const CZLClient& client) {
  return client.download_.friends_whole || client.download_.friends_failed;
}

// Once a pass: later pages of it repeat nothing. A whole pass lists every
// friend the server has now, so a friend held that none of its pages
// brought is no longer one (removed while the connection was down); a
// pass that is not whole drops nothing and is asked for again.
void EndFriends(CZLClient& client, bool whole) {
  DownloadProgress& p = client.download_;
  if (whole) {
    client.store().friend_groups.KeepOnly(p.friends_brought);
    p.friends_brought.clear();
    p.friends_whole = true;
    client.friends_loaded_ = true;
  } else {
    p.friends_failed = true;
  }
  AnswerFriendListQueue(client);
  if (!whole) ScheduleRetry(client);
  RequestRoundtables(client);
}

void SendFriendPages(CZLClient& client) {
  DownloadProgress& p = client.download_;
  while (MaySend(client) && !p.pages_refused && p.pages_in_flight < kFriendPageWindow &&
         p.next_page_start < p.friend_total) {
    const int64_t start = p.next_page_start;
    p.next_page_start += kFriendPageSize;
    if (IsTaken(SendFriendList(client, "friend_list", PageParams(start), kNoCallback, 0, 0, p.run))) {
      ++p.pages_in_flight;
    } else {
      // The pages not sent count as failed.
      p.pages_refused = true;
    }
  }
}

// The pass is whole when the friends it brought that the store holds add
// up to the friend total, or when every page of the total came back and
// none failed; with a failed or refused one, it ends there. Friends held
// from an earlier run count for nothing here: only the pass tells who the
// friends are now. Pages that could not go out for want of a sign-in leave
// the pass open, and the next run makes a pass of its own.
void CheckFriendsComplete(CZLClient& client) {
  if (FriendsEnded(client)) return;
  const DownloadProgress& p = client.download_;
  const bool none_left = p.pages_refused || p.next_page_start >= p.friend_total;
  if (p.friends_brought_held == client.store().friend_groups.total_friends) {
    EndFriends(client, true);
  } else if (p.pages_in_flight == 0 && none_left) {
    EndFriends(client, !p.pages_refused && !p.pages_failed);
  }
}

// A friend the pass brought, counted once, and among those held when the
// store holds it.
void NoteBrought(CZLClient& client, int32_t user_id) {
  DownloadProgress& p = client.download_;
  if (p.friends_brought.insert(user_id).second && client.store().friend_groups.FindUser(user_id) != nullptr) {
    ++p.friends_brought_held;
  }
}

// One pass: every page of the friend total the run's group list gave.
void StartFriendPages(CZLClient& client) {
  DownloadProgress& p = client.download_;
  p.friend_total = client.store().friend_groups.total_friends;
  p.next_page_start = 0;
  p.pages_refused = false;
  p.pages_failed = false;
  p.friends_brought.clear();
  p.friends_brought_held = 0;
  if (p.friend_total <= 0) {
    EndFriends(client, true);
    return;
  }
  SendFriendPages(client);
  CheckFriendsComplete(client);
}

// The group list, in every run: a run after a loss takes the groups, their
// counts and the friend total as the server has them now, and pages up to
// that total.
void RequestGroups(CZLClient& client) {
  DownloadProgress& p = client.download_;
  if (p.groups_out || !MaySend(client)) return;
  if (IsTaken(SendGroupList(client, "group_list", "", kNoCallback, 0, 0, p.run))) {
    p.groups_out = true;
  } else {
    GroupsFailed(client);
  }
}

// One of the run's profile requests for that user came back.
bool TakeChainProfile(DownloadProgress& p, int32_t user_id) {
  auto it = p.profiles_in_flight.find(user_id);
  if (it == p.profiles_in_flight.end()) return false;
  if (--it->second == 0) p.profiles_in_flight.erase(it);
  return true;
}

}  // namespace

std::string ProfileParams(int32_t user_id) { return "{\"user_id\":" + std::to_string(user_id) + "}"; }

void DownloadProgress::BeginRun() {
  DownloadProgress next;
  next.run = run + 1;
  next.contacts_received = contacts_received;
  next.profiles_to_send = std::move(profiles_to_send);
  next.profiles_to_send.insert(next.profiles_to_send.end(), profiles_failed.begin(), profiles_failed.end());
  for (const auto& entry : profiles_in_flight) next.profiles_to_send.push_back(entry.first);
  *this = std::move(next);
}

void StartDownload(CZLClient& client) {
  DownloadProgress& p = client.download_;
  p.BeginRun();
  p.connection = client.signed_in_after_losses();
  RequestOwnProfile(client);
  RequestGroups(client);
}

void AskFailedStepsAgain(CZLClient& client, bool for_host) {
  DownloadProgress& p = client.download_;
  if (for_host) p.retries_left = kDownloadRetries;
  if (!MaySend(client)) return;
  // Asked now: a pause the session refused is no longer due.
  p.pause_refused = false;
  if (p.self_failed) {
    p.self_failed = false;
    RequestOwnProfile(client);
  }
  if (p.groups_failed) {
    p.groups_failed = false;
    RequestGroups(client);
  }
  if (p.friends_failed) {
    p.friends_failed = false;
    StartFriendPages(client);
  }
  if (p.roundtables_failed) {
    p.roundtables_failed = false;
    RequestRoundtables(client);
  }
  if (p.contacts_failed) {
    p.contacts_failed = false;
    RequestContacts(client);
  }
  if (!p.profiles_failed.empty()) {
    p.profiles_to_send.insert(p.profiles_to_send.end(), p.profiles_failed.begin(), p.profiles_failed.end());
    p.profiles_failed.clear();
    SendProfiles(client);
  }
}

void RearmRefusedPause(CZLClient& client) {
  if (client.download_.pause_refused) ScheduleRetry(client);
}

void FriendNamedByServer(CZLClient& client, int32_t user_id) {
  if (client.download_.groups_in && !FriendsEnded(client)) NoteBrought(client, user_id);
}

void DownloadPauseEnded(CZLClient& client, const DownloadPause& pause) {
  if (pause.run() != client.download_.run) return;
  client.download_.pause_out = false;
  AskFailedStepsAgain(client, false);
}

bool DownloadComplete(const CZLClient& client) {
  const DownloadProgress& p = client.download_;
  return client.self_loaded_ && p.groups_in && p.friends_whole && client.roundtables_loaded_ &&
         p.ContactsSettled() && p.profiles_failed.empty();
}

void DownloadConnectionLost(CZLClient& client) {
  if (!client.prepared_ || DownloadComplete(client)) return;
  // As when asked for before a sign-in: the sign-in result starts it.
  client.prepared_ = false;
  client.is_need_prepare_data_ = true;
}

void OnGroupListResult(CZLClient& client, CZLMsg& command) {
  auto& list = static_cast<ZL_GroupList&>(command);
  if (!Counts(client, list)) return;
  client.download_.groups_out = false;
  if (!Succeeded(list)) {
    GroupsFailed(client);
    return;
  }
  WriteGroupList(client.store(), list.response);
  client.groups_loaded_ = true;
  client.download_.groups_in = true;
  AnswerGroupListQueue(client);
  StartFriendPages(client);
}

void OnFriendListResult(CZLClient& client, CZLMsg& command) {
  auto& page = static_cast<ZL_FriendList&>(command);
  if (!Counts(client, page)) return;
  DownloadProgress& p = client.download_;
  if (p.pages_in_flight > 0) --p.pages_in_flight;
  if (Succeeded(page)) {
    WriteFriendPage(client.store(), page.response);
    for (const auto& entry : page.response.data()) NoteBrought(client, entry.user_id());
  } else {
    p.pages_failed = true;
  }
  // Also a failed or empty page: it may be the last one out.
  CheckFriendsComplete(client);
  if (FriendsEnded(client)) return;
  SendFriendPages(client);
  CheckFriendsComplete(client);
}

void OnRoundtableListResult(CZLClient& client, CZLMsg& command) {
  auto& list = static_cast<ZL_RoundTableList&>(command);
  if (!Counts(client, list)) return;
  client.download_.roundtables_out = false;
  if (!Succeeded(list)) {
    RoundtablesFailed(client);
    return;
  }
  WriteRoundtableList(client.store(), list.response);
  client.roundtables_loaded_ = true;
  AnswerRoundtableListQueue(client);
  RequestContacts(client);
}

void OnUnitedContactListResult(CZLClient& client, CZLMsg& command) {
  auto& list = static_cast<ZL_UnitedContactList&>(command);
  if (!Counts(client, list)) return;
  DownloadProgress& p = client.download_;
  p.contacts_out = false;
  if (!Succeeded(list)) {
    ContactsFailed(client);
    return;
  }
  std::vector<int32_t> unknown = WriteRecentContacts(client.store(), list.response);
  p.contacts_received = true;
  p.profiles_to_send.insert(p.profiles_to_send.end(), unknown.begin(), unknown.end());
  SendProfiles(client);
  AnswerUnitedContactListIfReady(client);
}

void ProfileArrived(CZLClient& client, CZLMsg& command, bool own_profile_filled) {
  auto& info = static_cast<ZL_GetUserInfo&>(command);
  const int32_t user_id = info.request.user_id();
  DownloadProgress& p = client.download_;
  if (CountsAsProfile(client, command)) {
    if (TakeChainProfile(p, user_id)) {
      if (!Succeeded(command)) {
        p.profiles_failed.push_back(user_id);
        ScheduleRetry(client);
      }
      SendProfiles(client);
    } else if (user_id == client.store().user_id) {
      p.self_out = false;
      if (!own_profile_filled && !client.self_loaded_) OwnProfileFailed(client, !Succeeded(command));
    }
  }
  AnswerUnitedContactListIfReady(client);
}
