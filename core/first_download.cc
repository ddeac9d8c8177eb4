#include "core/first_download.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "core/client.h"
#include "core/command_sender.h"
#include "core/commands.h"
#include "core/result_writers.h"
#include "core/waiting_queries.h"
#include "store/local_store.h"

namespace {

// Every command of the chain goes out without a callback and with both
// cookies 0; its parameters are the compact JSON of integer members.
const std::string kNoCallback;

std::string PageParams(int64_t start) {
  return "{\"start\":" + std::to_string(start) + ",\"limit\":" + std::to_string(kFriendPageSize) + "}";
}

const char kRoundtableListParams[] = "{\"member\":1}";
const char kUnitedContactListParams[] = "{\"limit\":52,\"start\":0,\"combine\":3}";

bool Succeeded(const CZLMsg& command) { return command.response_frame.state(); }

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

void RequestRoundtables(CZLClient& client) {
  if (!IsTaken(SendRoundTableList(client, "roundtable_list", kRoundtableListParams, kNoCallback, 0, 0))) {
    RoundtablesFailed(client);
  }
}

// Runs once: later pages repeat nothing.
void CompleteFriends(CZLClient& client) {
  if (client.friends_loaded_) return;
  client.friends_loaded_ = true;
  AnswerFriendListQueue(client);
  RequestRoundtables(client);
}

void SendFriendPages(CZLClient& client) {
  DownloadProgress& p = client.download_;
  while (!p.pages_refused && p.pages_in_flight < kFriendPageWindow &&
         p.next_page_start < p.friend_total) {
    const int64_t start = p.next_page_start;
    p.next_page_start += kFriendPageSize;
    if (IsTaken(SendFriendList(client, "friend_list", PageParams(start), kNoCallback, 0, 0))) {
      ++p.pages_in_flight;
    } else {
      // The pages not sent count as failed.
      p.pages_refused = true;
    }
  }
}

// The list is complete when the friends held add up to the friend total,
// or when every page sent has come back (or failed) and none is left.
void CheckFriendsComplete(CZLClient& client) {
  if (client.friends_loaded_) return;
  const DownloadProgress& p = client.download_;
  const FriendGroupList& groups = client.store().friend_groups;
  const bool none_left = p.pages_refused || p.next_page_start >= p.friend_total;
  if (FriendsHeld(groups) == groups.total_friends || (p.pages_in_flight == 0 && none_left)) {
    CompleteFriends(client);
  }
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
    if (IsTaken(client.Dispatch("get_user_info", ProfileParams(user_id), kNoCallback, 0, 0))) {
      ++p.profiles_in_flight[user_id];
      ++in_flight;
    }
  }
}

// A profile request of the chain: no callback, both cookies 0, and one of
// its user ids still out.
bool TakeChainProfile(DownloadProgress& p, const CZLMsg& command, int32_t user_id) {
  if (!command.callback.empty() || command.cookie1 != 0 || command.cookie2 != 0) return false;
  auto it = p.profiles_in_flight.find(user_id);
  if (it == p.profiles_in_flight.end()) return false;
  if (--it->second == 0) p.profiles_in_flight.erase(it);
  return true;
}

}  // namespace

std::string ProfileParams(int32_t user_id) { return "{\"user_id\":" + std::to_string(user_id) + "}"; }

void OnGroupListResult(CZLClient& client, CZLMsg& command) {
  auto& list = static_cast<ZL_GroupList&>(command);
  if (!Succeeded(list)) {
    GroupsFailed(client);
    return;
  }
  WriteGroupList(client.store(), list.response);
  client.groups_loaded_ = true;
  AnswerGroupListQueue(client);

  const int32_t total = list.response.total();
  if (total <= 0) {
    CompleteFriends(client);
    return;
  }
  DownloadProgress& p = client.download_;
  p.friend_total = total;
  p.next_page_start = 0;
  SendFriendPages(client);
  CheckFriendsComplete(client);
}

void OnFriendListResult(CZLClient& client, CZLMsg& command) {
  auto& page = static_cast<ZL_FriendList&>(command);
  DownloadProgress& p = client.download_;
  if (p.pages_in_flight > 0) --p.pages_in_flight;
  if (Succeeded(page)) WriteFriendPage(client.store(), page.response);
  // Also a failed or empty page: it may be the last one out.
  CheckFriendsComplete(client);
  if (client.friends_loaded_) return;
  SendFriendPages(client);
  CheckFriendsComplete(client);
}

void OnRoundtableListResult(CZLClient& client, CZLMsg& command) {
  auto& list = static_cast<ZL_RoundTableList&>(command);
  if (!Succeeded(list)) {
    RoundtablesFailed(client);
    return;
  }
  WriteRoundtableList(client.store(), list.response);
  client.roundtables_loaded_ = true;
  AnswerRoundtableListQueue(client);
  if (!IsTaken(SendUnitedContactList(client, "united_contact_list", kUnitedContactListParams, kNoCallback, 0,
                                     0))) {
    ContactsFailed(client);
  }
}

void OnUnitedContactListResult(CZLClient& client, CZLMsg& command) {
  auto& list = static_cast<ZL_UnitedContactList&>(command);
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

void OwnProfileFailed(CZLClient& client) {
  client.download_.self_failed = true;
  AnswerSelfUserInfoQueue(client);
}

void GroupListFailed(CZLClient& client) { GroupsFailed(client); }

void ProfileArrived(CZLClient& client, CZLMsg& command, bool own_profile_filled) {
  auto& info = static_cast<ZL_GetUserInfo&>(command);
  DownloadProgress& p = client.download_;
  const int32_t user_id = info.request.user_id();
  if (user_id == client.store().user_id && !own_profile_filled && !client.self_loaded_) {
    OwnProfileFailed(client);
  }
  if (TakeChainProfile(p, command, user_id)) SendProfiles(client);
  AnswerUnitedContactListIfReady(client);
}
