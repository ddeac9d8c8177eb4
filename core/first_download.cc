#include "core/first_download.h"

#include <stdint.h>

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

// Every command of the chain goes out without a callback, with its run in
// cookie1 and cookie2 0; its parameters are the compact JSON of integer
// members.
const std::string kNoCallback;

std::string PageParams(int64_t start) {
  return "{\"start\":" + std::to_string(start) + ",\"limit\":" + std::to_string(kFriendPageSize) + "}";
}

const char kRoundtableListParams[] = "{\"member\":1}";
const char kUnitedContactListParams[] = "{\"limit\":52,\"start\":0,\"combine\":3}";

bool Succeeded(const CZLMsg& command) { return command.response_frame.state(); }

bool OfTheChain(const CZLMsg& command) { return command.callback.empty() && command.cookie2 == 0; }

bool OfThisRun(const CZLClient& client, const CZLMsg& command) {
  return OfTheChain(command) && command.cookie1 == client.download_.run;
}

// A run ends with the connection its commands went out on; the run after
// it asks again for what it lacked.
bool OfAnEarlierRun(const CZLClient& client, const CZLMsg& command) {
  return OfTheChain(command) && command.cookie1 != client.download_.run;
}

int64_t FriendsHeld(const FriendGroupList& groups) {
  int64_t held = 0;
  for (const auto& group : groups.groups) held += static_cast<int64_t>(group->members.size());
  return held;
}

// The completeness test walks the contacts and the users: only when a
// query waits.
void AnswerUnitedContactListIfReady(CZLClient& client) {
  if (!client.united_contact_list_queue_.empty() && UnitedContactListReady(client)) {
    AnswerUnitedContactListQueue(client);
  }
}

void OwnProfileFailed(CZLClient& client) {
  client.download_.self_failed = true;
  AnswerSelfUserInfoQueue(client);
}

// A failed step answers the queries waiting on it and on the steps after
// it; the ready tests then answer later ones at once.
void GroupsFailed(CZLClient& client) {
  client.download_.groups_failed = true;
  AnswerGroupListQueue(client);
  AnswerFriendListQueue(client);
  AnswerRoundtableListQueue(client);
  AnswerUnitedContactListQueue(client);
}

void RoundtablesFailed(CZLClient& client) {
  client.download_.roundtables_failed = true;
  AnswerRoundtableListQueue(client);
  AnswerUnitedContactListQueue(client);
}

void ContactsFailed(CZLClient& client) {
  client.download_.contacts_failed = true;
  AnswerUnitedContactListQueue(client);
}

int32_t ProfilesInFlight(const DownloadProgress& p) {
  int32_t count = 0;
  for (const auto& entry : p.profiles_in_flight) count += entry.second;
  return count;
}

void SendProfiles(CZLClient& client) {
  DownloadProgress& p = client.download_;
  int32_t in_flight = ProfilesInFlight(p);
  while (in_flight < kProfileWindow && !p.profiles_to_send.empty()) {
    const int32_t user_id = p.profiles_to_send.front();
    p.profiles_to_send.pop_front();
    // A profile that came in meanwhile needs no request.
    if (client.store().FindUser(user_id) != nullptr) continue;
    if (IsTaken(client.Dispatch("get_user_info", ProfileParams(user_id), kNoCallback, p.run, 0))) {
      ++p.profiles_in_flight[user_id];
      ++in_flight;
    } else {
      p.profiles_failed.push_back(user_id);
    }
  }
}

// The recent contacts; when an earlier run brought them, the profiles it
// did not.
void RequestContacts(CZLClient& client) {
  if (client.download_.contacts_received) {
    SendProfiles(client);
    AnswerUnitedContactListIfReady(client);
    return;
  }
  if (!IsTaken(SendUnitedContactList(client, "united_contact_list", kUnitedContactListParams, kNoCallback,
                                     client.download_.run, 0))) {
    ContactsFailed(client);
  }
}

// The round tables, or what follows them when an earlier run brought them.
void RequestRoundtables(CZLClient& client) {
  if (client.roundtables_loaded_) {
    RequestContacts(client);
    return;
  }
  if (!IsTaken(SendRoundTableList(client, "roundtable_list", kRoundtableListParams, kNoCallback,
                                  client.download_.run, 0))) {
    RoundtablesFailed(client);
  }
}

bool FriendsEnded(const CZLClient& client) { return client.friends_loaded_ || client.download_.friends_failed; }

// Once a run: later pages of the run repeat nothing. A list that is not
// whole is asked for again in the next run.
void EndFriends(CZLClient& client, bool whole) {
  if (whole) {
    client.friends_loaded_ = true;
  } else {
    client.download_.friends_failed = true;
  }
  AnswerFriendListQueue(client);
  RequestRoundtables(client);
}

void SendFriendPages(CZLClient& client) {
  DownloadProgress& p = client.download_;
  while (!p.pages_refused && p.pages_in_flight < kFriendPageWindow &&
         p.next_page_start < p.friend_total) {
    const int64_t start = p.next_page_start;
    p.next_page_start += kFriendPageSize;
    if (IsTaken(SendFriendList(client, "friend_list", PageParams(start), kNoCallback, p.run, 0))) {
      ++p.pages_in_flight;
    } else {
      // The pages not sent count as failed.
      p.pages_refused = true;
    }
  }
}

// The list is whole when the friends held add up to the friend total, or
// when every page sent has come back and none failed; with a failed one,
// the friend step of this run ends there.
void CheckFriendsComplete(CZLClient& client) {
  if (FriendsEnded(client)) return;
  const DownloadProgress& p = client.download_;
  const FriendGroupList& groups = client.store().friend_groups;
  const bool none_left = p.pages_refused || p.next_page_start >= p.friend_total;
  if (FriendsHeld(groups) == groups.total_friends) {
    EndFriends(client, true);
  } else if (p.pages_in_flight == 0 && none_left) {
    EndFriends(client, !p.pages_refused && !p.pages_failed);
  }
}

// Every page of the friend total the groups gave.
void StartFriendPages(CZLClient& client) {
  DownloadProgress& p = client.download_;
  p.friend_total = client.store().friend_groups.total_friends;
  p.next_page_start = 0;
  if (p.friend_total <= 0) {
    EndFriends(client, true);
    return;
  }
  SendFriendPages(client);
  CheckFriendsComplete(client);
}

// A profile request of this run: one of its user ids still out.
bool TakeChainProfile(CZLClient& client, const CZLMsg& command, int32_t user_id) {
  DownloadProgress& p = client.download_;
  if (!OfThisRun(client, command)) return false;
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
  // A request the session does not take is a failed step of the download.
  if (!client.self_loaded_ &&
      !IsTaken(client.Dispatch("get_user_info", ProfileParams(client.store().user_id), kNoCallback, p.run, 0))) {
    OwnProfileFailed(client);
  }
  if (!client.groups_loaded_) {
    if (!IsTaken(SendGroupList(client, "group_list", "", kNoCallback, p.run, 0))) GroupsFailed(client);
  } else if (!client.friends_loaded_) {
    StartFriendPages(client);
  } else {
    RequestRoundtables(client);
  }
}

bool DownloadComplete(const CZLClient& client) {
  const DownloadProgress& p = client.download_;
  return client.self_loaded_ && client.groups_loaded_ && client.friends_loaded_ && client.roundtables_loaded_ &&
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
  if (OfAnEarlierRun(client, list)) return;
  if (!Succeeded(list)) {
    GroupsFailed(client);
    return;
  }
  WriteGroupList(client.store(), list.response);
  client.groups_loaded_ = true;
  AnswerGroupListQueue(client);
  StartFriendPages(client);
}

void OnFriendListResult(CZLClient& client, CZLMsg& command) {
  auto& page = static_cast<ZL_FriendList&>(command);
  if (OfAnEarlierRun(client, page)) return;
  DownloadProgress& p = client.download_;
  if (p.pages_in_flight > 0) --p.pages_in_flight;
  if (Succeeded(page)) {
    WriteFriendPage(client.store(), page.response);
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
  if (OfAnEarlierRun(client, list)) return;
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
  if (OfAnEarlierRun(client, list)) return;
  if (!Succeeded(list)) {
    ContactsFailed(client);
    return;
  }
  std::vector<int32_t> unknown = WriteRecentContacts(client.store(), list.response);
  DownloadProgress& p = client.download_;
  p.contacts_received = true;
  p.profiles_to_send.insert(p.profiles_to_send.end(), unknown.begin(), unknown.end());
  SendProfiles(client);
  AnswerUnitedContactListIfReady(client);
}

void ProfileArrived(CZLClient& client, CZLMsg& command, bool own_profile_filled) {
  auto& info = static_cast<ZL_GetUserInfo&>(command);
  const int32_t user_id = info.request.user_id();
  if (user_id == client.store().user_id && !own_profile_filled && !client.self_loaded_ &&
      !OfAnEarlierRun(client, command)) {
    OwnProfileFailed(client);
  }
  if (TakeChainProfile(client, command, user_id)) {
    if (!Succeeded(command)) client.download_.profiles_failed.push_back(user_id);
    SendProfiles(client);
  }
  AnswerUnitedContactListIfReady(client);
}
