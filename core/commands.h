// The command objects: one per server command, from its sender until the
// session deletes it. Each holds the request frame that goes on the wire,
// the response frame that comes back, the host's own values of the call
// (callback text, two cookies, the keyword), and its typed request and
// typed response by value.
//
// The 49 command classes differ only in their pair of typed messages, so
// they are aliases of one template; NoMessage stands for "none".
//
// A result is parsed on the network thread (OnResult) and read on the
// host's thread only after the host has handed the report back. A result
// that cannot be trusted counts as a failed one: a response frame that does
// not parse is cleared and its `state` set false; a typed response that
// does not parse is cleared and the frame's `state` set false, so no result
// handler takes it for data.
#ifndef ZELANI_CORE_COMMANDS_H_
#define ZELANI_CORE_COMMANDS_H_

#include <stdint.h>

#include <optional>
#include <string>

#include "msg/msg_authentication.pb.h"
#include "msg/msg_chat.pb.h"
#include "msg/msg_chat_history.pb.h"
#include "msg/msg_contacts.pb.h"
#include "msg/msg_notice.pb.h"
#include "msg/msg_round_table.pb.h"
#include "msg/msg_user.pb.h"
#include "msg/msg_voice.pb.h"
#include "my/my_friend.pb.h"
#include "my/my_user.pb.h"
#include "net/msg_wrap.h"
#include "pb_protocol_frame.pb.h"

class CZLMsg : public MsgWrap {
 public:
  // Writes the request frame; *size is the capacity on entry and the
  // frame's length on return, whatever the outcome. ERR_NO_ROOM when the
  // capacity is smaller than the length.
  int Serialize(uint8_t* buffer, uint32_t* size) override;

  // Parses a received body into the response frame and, when the frame
  // carries `data` and the command has a typed response, that into the
  // typed response. A failure event without a body leaves both empty.
  // Always 0.
  int OnResult(int event, const uint8_t* data, uint32_t length) override;

  // The sign-in command, and whether its last answer's state accepted it:
  // the same test its result handler makes.
  bool SignsIn() const override;
  bool SignInAccepted() const override;

  // The typed messages; null for a command without one.
  virtual google::protobuf::Message* typed_request() = 0;
  virtual google::protobuf::Message* typed_response() = 0;

  // Whether the last result's frame, or its typed response, did not parse.
  bool frame_damaged() const { return frame_damaged_; }
  bool response_damaged() const { return response_damaged_; }

  PB_Protocol_Frame::RequestProtocolFrame request_frame;
  PB_Protocol_Frame::ResponseProtocolFrame response_frame;
  std::string callback;
  int32_t cookie1 = 0;
  int32_t cookie2 = 0;
  std::string call_type;

  // The run of the first download that sent this command; unset for every
  // other command. Only the download's own sends set it, so no JsonCall can.
  std::optional<int32_t> download_run;
  // For an answer of the server: the client's count of lost connections
  // when the answer was reported on the network thread, which tells on
  // which connection it came. Unset for a time-out.
  std::optional<uint32_t> answered_after_losses;

 protected:
  CZLMsg() = default;

 private:
  bool frame_damaged_ = false;
  bool response_damaged_ = false;
};

// "No typed message" in a command's pair.
struct NoMessage {};

inline google::protobuf::Message* TypedMessage(google::protobuf::Message& message) { return &message; }
inline google::protobuf::Message* TypedMessage(NoMessage&) { return nullptr; }

template <class Request, class Response>
class ZL_Command final : public CZLMsg {
 public:
  using RequestType = Request;
  using ResponseType = Response;

  google::protobuf::Message* typed_request() override { return TypedMessage(request); }
  google::protobuf::Message* typed_response() override { return TypedMessage(response); }

  Request request;
  Response response;
};

using ZL_SigninRequest = ZL_Command<Msg_Authentication::SigninRequest, NoMessage>;
using ZL_SignoutRequest = ZL_Command<NoMessage, NoMessage>;
using ZL_SendMessage = ZL_Command<msg::chat::SendRequest, msg::chat::SendResponse>;
using ZL_TypingMessage = ZL_Command<msg::chat::TypingRequest, NoMessage>;
using ZL_RecvAttachment = ZL_Command<msg::chat::ReceiveAttachmentsRequest, msg::chat::ReceiveAttachmentsResponse>;
using ZL_GetPicUrlRequest = ZL_Command<msg::chat::GetPicUrlRequest, msg::chat::GetPicUrlResponse>;
using ZL_ListHistory = ZL_Command<msg::chat_history::ListRequest, msg::chat_history::ListResponse>;
using ZL_SetRead = ZL_Command<msg::chat_history::SetReadRequest, NoMessage>;
using ZL_DelHistory = ZL_Command<msg::chat_history::DeleteRequest, NoMessage>;
using ZL_TackBack = ZL_Command<msg::chat_history::TakeBackRequest, NoMessage>;
using ZL_CleanFriendHistory = ZL_Command<msg::chat_history::CleanFriendHistoryRequest, NoMessage>;
using ZL_BatchRangeHistory = ZL_Command<msg::chat_history::BatchRangeRequest, msg::chat_history::BatchRangeResponse>;
using ZL_SerachHistory = ZL_Command<msg::chat_history::SearchRequest, msg::chat_history::SearchResponse>;
using ZL_AddLastContact = ZL_Command<msg::contacts::AddRequest, NoMessage>;
using ZL_DelLastContact = ZL_Command<msg::contacts::DeleteRequest, NoMessage>;
using ZL_GetStatus = ZL_Command<msg::contacts::GetStatusRequest, msg::contacts::GetStatusResponse>;
using ZL_UnitedContactList = ZL_Command<msg::contacts::UnitedListRequest, msg::contacts::UnitedListResponse>;
using ZL_ListNotice = ZL_Command<msg::notice::ListRequest, msg::notice::ListResponse>;
using ZL_DealNotice = ZL_Command<msg::notice::DealRequest, NoMessage>;
using ZL_DeleteNotice = ZL_Command<msg::notice::DeleteRequest, NoMessage>;
using ZL_RoundTableCreate = ZL_Command<msg::round_table::CreateRequest, msg::round_table::CreateResponse>;
using ZL_RoundTableDismiss = ZL_Command<msg::round_table::DismissRequest, NoMessage>;
using ZL_RoundTableQuit = ZL_Command<msg::round_table::QuitRequest, NoMessage>;
using ZL_RoundTableList = ZL_Command<msg::round_table::ListRequest, msg::round_table::ListResponse>;
using ZL_RoundTableInfo = ZL_Command<msg::round_table::InfoRequest, msg::round_table::InfoResponse>;
using ZL_RoundTableSetting = ZL_Command<msg::round_table::SettingRequest, msg::round_table::SettingResponse>;
using ZL_RoundTableUpdateMember =
    ZL_Command<msg::round_table::UpdateMembersRequest, msg::round_table::UpdateMembersResponse>;
using ZL_RoundTableUpdateMemberInfo = ZL_Command<msg::round_table::UpdateMemberInfoRequest, NoMessage>;
using ZL_FixContact = ZL_Command<msg::user::FixContactRequest, NoMessage>;
using ZL_ImNotify = ZL_Command<msg::user::SetIMNotifyRequest, NoMessage>;
using ZL_VoiceListened = ZL_Command<msg::voice::SetListenedRequest, NoMessage>;
using ZL_GetUserInfo = ZL_Command<my::user::GetUserInfoRequest, my::user::GetUserInfoResponse>;
using ZL_GetUserFace = ZL_Command<my::user::GetUserFaceRequest, my::user::GetUserFaceResponse>;
using ZL_GetUserSetting = ZL_Command<my::user::GetUserSettingRequest, my::user::GetUserSettingResponse>;
using ZL_SetUserSetting = ZL_Command<my::user::SetUserSettingRequest, NoMessage>;
using ZL_GetUser = ZL_Command<my::user::GetUserRequest, my::user::GetUserResponse>;
using ZL_SetUserInfo = ZL_Command<my::user::SetUserInfoRequest, NoMessage>;
using ZL_NearByFriend = ZL_Command<my::myfriend::NearbyRequest, my::myfriend::NearbyResponse>;
using ZL_AddFriend = ZL_Command<my::myfriend::AddFriendRequest, my::myfriend::AddFriendResponse>;
using ZL_RemoveFriend = ZL_Command<my::myfriend::RemoveFriendRequest, NoMessage>;
using ZL_UpdateRemark = ZL_Command<my::myfriend::UpdateRemarkRequest, NoMessage>;
using ZL_EditGroup = ZL_Command<my::myfriend::EditGroupRequest, my::myfriend::EditGroupResponse>;
using ZL_SearchUsers = ZL_Command<my::myfriend::SearchUsersRequest, my::myfriend::SearchUsersResponse>;
using ZL_GetFriend = ZL_Command<my::myfriend::GetFriendRequest, my::myfriend::GetFriendResponse>;
using ZL_AddBlackList = ZL_Command<my::myfriend::AddBlackRequest, NoMessage>;
using ZL_MoveGroup = ZL_Command<my::myfriend::MoveGroupRequest, NoMessage>;
using ZL_GroupList = ZL_Command<my::myfriend::GroupListRequest, my::myfriend::GroupListResponse>;
using ZL_FriendList = ZL_Command<my::myfriend::FriendListRequest, my::myfriend::FriendListResponse>;
using ZL_DelGroup = ZL_Command<my::myfriend::DelGroupRequest, NoMessage>;

#endif  // ZELANI_CORE_COMMANDS_H_
