#include "core/result_writers.h"

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "base/text.h"
#include "msg/msg_contacts.pb.h"
#include "msg/msg_round_table.pb.h"
#include "my/my_friend.pb.h"
#include "my/my_user.pb.h"
#include "store/local_store.h"

namespace {

bool Flag(int32_t number) { return number != 0; }

// The friend-page entry and the single friend carry the same fields.
template <typename Friend>
void CopyFriend(const Friend& from, UserRecord& to) {
  to.nick_name = Utf8ToAnsi(from.nick_name());
  to.user_name = Utf8ToAnsi(from.user_name());
  to.email = Utf8ToAnsi(from.email());
  to.mobile = Utf8ToAnsi(from.mobile());
  to.introduce = Utf8ToAnsi(from.introduce());
  to.location = Utf8ToAnsi(from.location());
  to.desc = Utf8ToAnsi(from.desc());
  to.star = Utf8ToAnsi(from.star());
  to.birthday = Utf8ToAnsi(from.birthday());
  to.face = Utf8ToAnsi(from.face_l());
  to.gender = from.gender();
  to.age = from.age();
  to.is_liang = Flag(from.is_liang());
  to.is_vip = Flag(from.is_vip());
  to.is_global_vip = Flag(from.is_global_vip());
  to.is_forever = Flag(from.is_forever());
}

// The round-table list entry and the round-table details carry the same
// fields.
template <typename Table>
void CopyRoundtable(const Table& from, RoundtableRecord& to) {
  to.show_id = from.show_id();
  to.creater = from.creater();
  to.create_time = from.create_time();
  to.member_limit = from.member_limit();
  to.name = Utf8ToAnsi(from.name());
  to.face_l = Utf8ToAnsi(from.face_l());
  to.show_nick_name = Flag(from.show_nick_name());
  to.voice = Flag(from.voice());
  // The server marks the creator with 2; members already listed keep their
  // values.
  for (const auto& member : from.members_info()) {
    to.AddMember(Utf8ToAnsi(member.nick_name()), member.is_creater() == 2, member.user_id());
  }
}

}  // namespace

ProfileTarget WriteUserInfo(LocalStore& store, const my::user::GetUserInfoResponse& response) {
  if (response.user_id() == 0) return ProfileTarget::kNone;
  ProfileTarget target = ProfileTarget::kOtherUser;
  std::unique_ptr<UserRecord> added;
  UserRecord* record;
  if (response.user_id() == store.user_id) {
    record = &store.own_user;
    target = ProfileTarget::kOwnUser;
  } else if ((record = store.FindUser(response.user_id())) == nullptr) {
    added = std::make_unique<UserRecord>();
    record = added.get();
  }
  record->user_id = response.user_id();
  record->gender = response.gender();
  record->email = Utf8ToAnsi(response.email());
  record->introduce = Utf8ToAnsi(response.introduce());
  record->location = Utf8ToAnsi(response.hometown());
  record->mobile = Utf8ToAnsi(response.mobile());
  record->face = Utf8ToAnsi(response.user_face());
  record->user_name = Utf8ToAnsi(response.user_name());
  record->birthday = Utf8ToAnsi(response.birthday());
  record->star = Utf8ToAnsi(response.star());
  record->is_liang = response.is_liang();
  record->is_vip = response.is_vip();
  record->is_global_vip = Flag(response.is_global_vip());
  record->is_forever = Flag(response.is_forever());
  record->nick_name = Utf8ToAnsi(response.remark());
  record->desc = Utf8ToAnsi(response.desc());
  if (added != nullptr) store.other_users.AddUnique(added);
  return target;
}

void WriteFriend(LocalStore& store, const my::myfriend::GetFriendResponse& response) {
  if (response.user_id() == 0) return;
  FriendGroupList& groups = store.friend_groups;
  FriendGroup* group = groups.FindGroup(response.group_id());
  if (group == nullptr && groups.AddGroup(response.group_id(), std::string(), 0)) {
    group = groups.FindGroup(response.group_id());
  }
  UserRecord* record = groups.FindUser(response.user_id());
  if (record == nullptr) {
    if (group == nullptr) return;
    auto user = std::make_unique<UserRecord>();
    user->user_id = response.user_id();
    user->group_id = response.group_id();
    record = user.get();
    if (!group->AddMember(user, true)) return;
    // The group's count grew with the new member: so does the friend total,
    // which a removed friend lowers again.
    if (groups.total_friends < INT32_MAX) ++groups.total_friends;
  }
  CopyFriend(response, *record);
}

void WriteStatus(LocalStore& store, const msg::contacts::GetStatusResponse& response) {
  for (const auto& entry : response.list()) {
    if (UserRecord* user = store.FindUser(entry.user_id())) user->online = entry.status() != 0;
  }
}

void WriteRoundtableInfo(LocalStore& store, const msg::round_table::InfoResponse& response) {
  RoundtableRecord* record = store.roundtables.FindByTid(Utf8ToAnsi(response.tid()));
  if (record == nullptr) return;
  CopyRoundtable(response, *record);
}

void WriteGroupList(LocalStore& store, const my::myfriend::GroupListResponse& response) {
  store.friend_groups.total_friends = response.total();
  for (const auto& group : response.data()) {
    const std::string name = Utf8ToAnsi(group.group_name());
    if (store.friend_groups.AddGroup(group.group_id(), name, group.total())) continue;
    // A group held already (an earlier run's, or one a friend the server
    // named before the list made without a name) takes the name and the
    // count the server gives now.
    if (FriendGroup* known = store.friend_groups.FindGroup(group.group_id())) {
      known->group_name = name;
      known->total = group.total();
    }
  }
}

void WriteFriendPage(LocalStore& store, const my::myfriend::FriendListResponse& response) {
  for (const auto& entry : response.data()) {
    auto user = std::make_unique<UserRecord>();
    user->user_id = entry.user_id();
    user->group_id = entry.group_id();
    CopyFriend(entry, *user);
    // A page asked for again (a download that ran again) brings friends
    // the store holds: the page's record takes their place, under the
    // group the server gives now.
    store.friend_groups.PutFriend(user);
  }
}

void WriteRoundtableList(LocalStore& store, const msg::round_table::ListResponse& response) {
  for (const auto& entry : response.data()) {
    auto record = std::make_unique<RoundtableRecord>();
    record->tid = Utf8ToAnsi(entry.tid());
    CopyRoundtable(entry, *record);
    store.roundtables.AddUnique(record);
  }
}

std::vector<int32_t> WriteRecentContacts(LocalStore& store,
                                         const msg::contacts::UnitedListResponse& response) {
  // The list holds only what the session made itself until the server's
  // list comes: a chat sent or received during the download stays.
  for (const auto& row : response.list()) {
    auto contact = std::make_unique<RecentContact>();
    contact->type = ContactTypeForCode(row.type());
    contact->contact_id = Utf8ToAnsi(row.contact_id());
    contact->mid = Utf8ToAnsi(row.mid());
    contact->body = Utf8ToAnsi(row.body());
    contact->send_time = row.send_time();
    contact->unread = row.unread();
    contact->at = row.at();
    contact->fix_contacts = Flag(row.fix_contacts());
    contact->im_notify = Flag(row.im_notify());
    store.recent_contacts.Merge(std::move(contact));
  }
  store.recent_contacts.Sort();

  // The contacts to seed, in list order. Each placeholder changes the
  // unread total, but the host hears of it only once the result's whole
  // effect is in (its slots are held), so nothing it hands back meanwhile
  // changes the list under this loop.
  std::vector<int32_t> unknown_users;
  for (const auto& contact : store.recent_contacts.contacts()) {
    if (contact->type == kTypeChat) {
      // Read leniently, as the server's ids have always been read: "12x" is 12.
      int32_t user_id = DecimalToInt(contact->contact_id);
      if (user_id != 0 && store.FindUser(user_id) == nullptr &&
          std::find(unknown_users.begin(), unknown_users.end(), user_id) == unknown_users.end()) {
        unknown_users.push_back(user_id);
      }
    }
    if (contact->unread > 0) SeedUnreadPlaceholders(*contact, store.message_list);
  }
  return unknown_users;
}
