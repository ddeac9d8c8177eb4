// The receiver of pushed frames and the notice objects it makes.
//
// The session hands every pushed frame to the one registered receiver, on
// the network thread. For each frame the receiver makes a fresh notice
// object, parses the frame and its body into the notice message that the
// frame's notice type names, and hands the object to the host's command
// event slot under the id NOTICE_OBJECT_ID. The host hands it back through
// HandlePbMsg, where the notice handlers act on it and delete it.
#ifndef ZELANI_CORE_INCOMING_MESSAGE_H_
#define ZELANI_CORE_INCOMING_MESSAGE_H_

#include <stdint.h>

#include <atomic>

#include "im/im_chat.pb.h"
#include "im/im_notice.pb.h"
#include "net/msg_wrap.h"
#include "pb_msg_notice_frame.pb.h"
#include "zelani/host.h"

class ZL_IncomingMessage : public MsgWrap {
 public:
  // `host` is where the receiver hands new notice objects: the client's
  // host pointer, read atomically on the network thread. The notice objects
  // themselves are made without one.
  explicit ZL_IncomingMessage(const std::atomic<HostCallback*>* host = nullptr);

  // A notice object is never sent: writes nothing and returns 0.
  int Serialize(uint8_t* buffer, uint32_t* size) override;

  // Takes one pushed frame (the registered receiver only). A frame or body
  // that does not parse, a frame without a notice type or with one outside
  // the table, and a receiver without host give nothing to the host.
  int OnResult(int event, const uint8_t* data, uint32_t length) override;

  // The notice message that the frame's notice type names; null for a type
  // outside the table.
  google::protobuf::Message* Notice();

  Message_Notice_Frame::MessageNoticeFrame frame;
  im::chat::Chat chat;
  im::notice::Typing typing;
  im::notice::Extension extension;
  im::notice::AddFriend add_friend;
  im::notice::DelFriend del_friend;
  im::notice::IReadedMsg self_read;
  im::notice::FriendStatus friend_status;
  im::notice::GroupAddMember group_add_member;
  im::notice::GroupDelMember group_del_member;
  im::notice::FriendReadedMsg friend_read;
  im::notice::GroupMemberStatus group_member_status;
  im::notice::GroupMemberReadedMsg group_member_read;

 private:
  const std::atomic<HostCallback*>* host_;
};

#endif  // ZELANI_CORE_INCOMING_MESSAGE_H_
