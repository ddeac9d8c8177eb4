#include "core/notice_types.h"

#include "core/incoming_message.h"
#include "core/notice_handlers.h"

namespace {

// Log formats are the system's own texts, UTF-8 like every log line.
const NoticeType kNoticeTypes[] = {
    {NOTICE_CHAT, [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.chat; },
     OnChatNotice, "聊天消息:%s"},
    {NOTICE_ADD_FRIEND,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.add_friend; },
     OnAddFriendNotice, "增加好友:%s"},
    {NOTICE_DEL_FRIEND,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.del_friend; },
     OnDelFriendNotice, "删除好友:%s"},
    {NOTICE_FRIEND_STATUS,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.friend_status; },
     OnFriendStatusNotice, "好友状态:%s"},
    {NOTICE_GROUP_ADD_MEMBER,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.group_add_member; },
     OnGroupAddMemberNotice, "群加成员:%s"},
    {NOTICE_GROUP_DEL_MEMBER,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.group_del_member; },
     OnGroupDelMemberNotice, "群删成员:%s"},
    {NOTICE_GROUP_MEMBER_STATUS,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.group_member_status; },
     OnGroupMemberStatusNotice, "群成员状态:%s"},
    {NOTICE_EXTENSION,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.extension; },
     OnExtensionNotice, "扩展通知:%s"},
    {NOTICE_FRIEND_READ,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.friend_read; },
     OnFriendReadNotice, "好友已读:%s"},
    {NOTICE_SELF_READ,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.self_read; },
     OnSelfReadNotice, "自己已读:%s"},
    {NOTICE_GROUP_MEMBER_READ,
     [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.group_member_read; },
     OnGroupMemberReadNotice, "群成员已读:%s"},
    {NOTICE_TYPING, [](ZL_IncomingMessage& n) -> google::protobuf::Message& { return n.typing; },
     OnTypingNotice, "正在输入:%s"},
};

}  // namespace

const NoticeType* FindNoticeType(int32_t mt) {
  for (const NoticeType& t : kNoticeTypes) {
    if (t.mt == mt) return &t;
  }
  return nullptr;
}
