/*
 * One constant table ties each notice type to the accessor for its body message, its handler and
 * its log format, and a lookup by `mt` hands out a pointer to the matching row. Callers then work
 * through the row's function pointers, so a new type needs its enum value and one row here, with
 * no switch to extend.
 */
#include "core/notice_types.h"

#include "core/incoming_message.h"
#include "core/notice_handlers.h"

namespace {

// The notice message that a type's body is read into.
template <auto Member>
google::protobuf::Message& Body(ZL_IncomingMessage& notice) {
  // `Member` is fixed at compile time, so each instantiation is a plain function that fits the
  // row's `message` pointer. The result refers into the notice itself and is valid no longer than
  // the notice.
  return notice.*Member;
}

// Log formats are the system's own texts, UTF-8 like every log line.
// clang-format off
const NoticeType kNoticeTypes[] = {
    {NOTICE_CHAT,                &Body<&ZL_IncomingMessage::chat>,                OnChatNotice,              "聊天消息:%s"},
    {NOTICE_ADD_FRIEND,          &Body<&ZL_IncomingMessage::add_friend>,          OnAddFriendNotice,         "增加好友:%s"},
    {NOTICE_DEL_FRIEND,          &Body<&ZL_IncomingMessage::del_friend>,          OnDelFriendNotice,         "删除好友:%s"},
    {NOTICE_FRIEND_STATUS,       &Body<&ZL_IncomingMessage::friend_status>,       OnFriendStatusNotice,      "好友状态:%s"},
    {NOTICE_GROUP_ADD_MEMBER,    &Body<&ZL_IncomingMessage::group_add_member>,    OnGroupAddMemberNotice,    "群加成员:%s"},
    {NOTICE_GROUP_DEL_MEMBER,    &Body<&ZL_IncomingMessage::group_del_member>,    OnGroupDelMemberNotice,    "群删成员:%s"},
    {NOTICE_GROUP_MEMBER_STATUS, &Body<&ZL_IncomingMessage::group_member_status>, OnGroupMemberStatusNotice, "群成员状态:%s"},
    {NOTICE_EXTENSION,           &Body<&ZL_IncomingMessage::extension>,           OnExtensionNotice,         "扩展通知:%s"},
    {NOTICE_FRIEND_READ,         &Body<&ZL_IncomingMessage::friend_read>,         OnFriendReadNotice,        "好友已读:%s"},
    {NOTICE_SELF_READ,           &Body<&ZL_IncomingMessage::self_read>,           OnSelfReadNotice,          "自己已读:%s"},
    {NOTICE_GROUP_MEMBER_READ,   &Body<&ZL_IncomingMessage::group_member_read>,   OnGroupMemberReadNotice,   "群成员已读:%s"},
    {NOTICE_TYPING,              &Body<&ZL_IncomingMessage::typing>,              OnTypingNotice,            "正在输入:%s"},
};
// clang-format on

}  // namespace

const NoticeType* FindNoticeType(int32_t mt) {
  for (const NoticeType& t : kNoticeTypes) {
    // The loop takes rows by reference, so this is the address of the static row, valid for the
    // whole run, and not of a loop copy.
    if (t.mt == mt) return &t;
  }
  return nullptr;
}
