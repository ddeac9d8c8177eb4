// Hand-written wire bytes for the fields that are easy to get wrong: numbers
// that differ between like messages, types that differ between like-named
// fields, packed lists, the one default and unknown fields. Each row is read
// into the named message and written back; where the text names only
// declared fields it is also built from the text and written. A number or
// type shared by a wrong writer and reader would pass a round trip, so the
// bytes and the field names on both sides are independent of the schema.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hex.h"
#include "msg/msg_round_table.pb.h"
#include "pb_protocol_frame.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using zl_test::FromHex;
using zl_test::ToHex;

struct Vector {
  const char* type;  // full schema name
  const char* wire;  // bytes read
  const char* text;  // the message as read; unknown fields appear by number
  const char* out;   // bytes written back; nullptr: the same as wire
};

const Vector kVectors[] = {
    // IReadedMsg declares only number 2; number 1 is no field of it.
    {"im.notice.IReadedMsg", "12 02 34 32", "fid: \"42\"", nullptr},
    {"im.notice.IReadedMsg", "0a 02 34 32", "1: \"42\"", nullptr},
    {"im.notice.Typing", "0a 02 34 32", "fid: \"42\"", nullptr},
    {"im.notice.FriendReadedMsg", "10 2a", "fid: 42", nullptr},
    {"im.notice.GroupMemberReadedMsg", "0a 02 54 31 10 2a 28 03", "tid: \"T1\" fid: 42 read_count: 3",
     nullptr},

    // SearchResponse.Row renumbers: send_time is 4 and body 5, where the
    // other history rows have send_time 5 and body 9.
    {"msg.chat_history.SearchResponse.Row", "20 07", "send_time: 7", nullptr},
    {"msg.chat_history.SearchResponse.Row", "28 07", "5: 7", nullptr},
    {"msg.chat_history.SearchResponse.Row", "2a 03 0a 01 78", "body { b: \"x\" }", nullptr},
    {"msg.chat_history.ListResponse.Data", "28 07 4a 03 0a 01 78", "send_time: 7 body { b: \"x\" }", nullptr},
    {"msg.chat_history.BatchRangeResponse.Row", "28 07 4a 03 0a 01 78", "send_time: 7 body { b: \"x\" }",
     nullptr},
    {"msg.chat_history.BatchRangeResponse", "0a 0b 0a 01 41 12 06 0a 01 31 10 d2 09 0a 03 0a 01 42",
     "contacts { contact_id: \"A\" rows { mid: \"1\" from_id: 1234 } } contacts { contact_id: \"B\" }",
     nullptr},

    // from_id is an int32 in the history rows, a string in the attachment
    // request and in the pushed chat; the other form lands in unknown fields.
    {"msg.chat_history.ListResponse.Data", "10 2a", "from_id: 42", nullptr},
    {"msg.chat_history.ListResponse.Data", "12 02 34 32", "2: \"42\"", nullptr},
    {"msg.chat.ReceiveAttachmentsRequest", "12 02 34 32 1a 01 61 1a 01 62",
     "from_id: \"42\" pick_code: \"a\" pick_code: \"b\"", nullptr},
    {"im.chat.Chat", "0a 02 34 32", "from_id: \"42\"", nullptr},
    {"im.chat.Chat", "08 2a", "1: 42", nullptr},
    // from_time is the one int64: milliseconds beyond 2^31.
    {"im.chat.Chat", "18 fb d0 95 ff bc 31", "from_time: 1700000000123", nullptr},

    // Packed lists are read in both forms, in any mix, and written packed.
    {"im.notice.AddFriend", "0a 02 01 02", "friends: 1 friends: 2", nullptr},
    {"im.notice.AddFriend", "08 01 08 02", "friends: 1 friends: 2", "0a 02 01 02"},
    {"im.notice.GroupAddMember", "0a 02 54 31 10 05 12 01 06", "gid: \"T1\" friends: 5 friends: 6",
     "0a 02 54 31 12 02 05 06"},
    {"im.notice.GroupMemberStatus", "20 09", "friends: 9", "22 01 09"},
    {"msg.base.MessageBody.Notice", "10 01 12 02 02 03", "id: 1 id: 2 id: 3", "12 03 01 02 03"},
    {"msg.round_table.CreateRequest", "0a 01 6e 10 0b", "name: \"n\" members: 11", "0a 01 6e 12 01 0b"},
    {"msg.round_table.UpdateMembersRequest", "1a 01 01 18 02 1a 01 03 20 04",
     "add_members: 1 add_members: 2 add_members: 3 remove_members: 4", "1a 03 01 02 03 22 01 04"},
    {"msg.round_table.UpdateMembersResponse", "", "", nullptr},  // an empty list writes nothing
    // Number 2 is no field of UpdateMembersRequest: kept and written last.
    {"msg.round_table.UpdateMembersRequest", "10 05 0a 01 74", "tid: \"t\" 2: 5", "0a 01 74 10 05"},

    // The one declared default: voice -1 written when set, ten bytes.
    {"msg.round_table.SettingRequest", "10 ff ff ff ff ff ff ff ff ff 01", "voice: -1", nullptr},
    {"msg.round_table.SettingRequest", "0a 01 74", "tid: \"t\"", nullptr},

    // The friend records part after number 14: GetFriendResponse and
    // AddFriendResponse have stime 15 and is_vip 16; FriendListResponse.Data
    // has no stime, so is_vip is 15 there; BlackFriendResponse ends at stime.
    {"my.myfriend.GetFriendResponse", "78 05 80 01 01 98 01 01", "stime: 5 is_vip: 1 is_liang: 1", nullptr},
    {"my.myfriend.AddFriendResponse", "78 05 80 01 01 98 01 01", "stime: 5 is_vip: 1 is_liang: 1", nullptr},
    {"my.myfriend.FriendListResponse.Data", "78 01 80 01 01 90 01 01",
     "is_vip: 1 is_global_vip: 1 is_liang: 1", nullptr},
    {"my.myfriend.FriendListResponse.Data", "98 01 01", "19: 1", nullptr},
    {"my.myfriend.BlackFriendResponse", "78 05 80 01 01", "stime: 5 16: 1", nullptr},
    {"my.myfriend.GroupListResponse", "10 fa 01 18 03 20 09", "total: 250 count: 3 stime: 9", nullptr},
    {"my.myfriend.GetContactFriendsResponse.Data", "0a 01 61 18 07", "user_name: \"a\" user_id: 7", nullptr},
    {"my.myfriend.NearbyRequest", "2d 00 00 00 00", "latitude: 0", nullptr},
    {"my.myfriend.NearbyRequest", "28 00", "5: 0", nullptr},  // a float as varint is no latitude
    {"my.myfriend.FriendListRequest", "08 00 10 64", "start: 0 limit: 100", nullptr},

    // my.user: number 1 unused in GetUserInfoRequest; two-byte tags; bool
    // is_vip there, where the friend records have int32.
    {"my.user.GetUserInfoRequest", "10 b9 60", "user_id: 12345", nullptr},
    {"my.user.GetUserInfoResponse", "82 01 01 61 a8 01 01 e8 01 02",
     "location_links: \"a\" is_vip: true is_forever: 2", nullptr},
    {"my.user.GetUserInfoResponse", "0a 01 31", "1: \"1\"", nullptr},
    {"my.user.SetUserSettingRequest", "18 01", "pub_friend: 1", nullptr},
    {"my.user.GetUserSettingResponse", "42 01 31 82 01 01 65", "pub_friend: \"1\" link_email: \"e\"",
     nullptr},
    {"my.user.GetUserBatchResponse.UserBatchData", "0a 01 66 18 07", "face_l: \"f\" user_id: 7", nullptr},

    // msg.contacts: limit is 1 in the requests and 3 in the responses.
    {"msg.contacts.UnitedListRequest", "08 34 10 00 18 03", "limit: 52 start: 0 combine: 3", nullptr},
    {"msg.contacts.UnitedListResponse", "18 34", "limit: 52", nullptr},
    {"msg.contacts.IdListRequest", "08 03 12 01 64", "combine: 3 device_id: \"d\"", nullptr},
    {"msg.contacts.UnitedListResponse.Contact", "28 ff ff ff ff ff ff ff ff ff 01 58 01",
     "send_time: -1 11: 1", nullptr},
    {"msg.contacts.ListResponse.FriendRecommend", "10 03", "2: 3", nullptr},
    {"msg.contacts.ListResponse.RoundTable", "42 01 31", "8: \"1\"", nullptr},
    {"msg.contacts.AddRequest", "0a 02 54 31 0a 00", "to_id: \"T1\" to_id: \"\"", nullptr},

    // msg.notice: start, limit, set_read are 1, 2, 3 in ListRequest and
    // 2, 3, 1 in CombineFriendRequest.
    {"msg.notice.ListRequest", "08 00 10 0a 18 01", "start: 0 limit: 10 set_read: 1", nullptr},
    {"msg.notice.CombineFriendRequest", "08 01 10 00 18 0a", "set_read: 1 start: 0 limit: 10", nullptr},
    {"msg.notice.ListResponse.Data", "20 05 38 01 42 01 62", "notice_id: 5 deal_result: 1 body: \"b\"",
     nullptr},
    {"msg.notice.FetchOneFriendResponse", "32 02 08 07 38 02", "reply { uid: 7 } can_send: true",
     "32 02 08 07 38 01"},

    // msg.user: the two contact settings share their fields.
    {"msg.user.FixContactRequest", "0a 01 31 12 01 31", "to_id: \"1\" setting: \"1\"", nullptr},
    {"msg.user.SetIMNotifyRequest", "0a 01 31 12 01 31", "to_id: \"1\" setting: \"1\"", nullptr},

    // Frames keep what they do not declare, after the declared fields.
    {"PB_Protocol_Frame.RequestProtocolFrame", "28 07 08 01", "cmd_key: 1 5: 7", "08 01 28 07"},
    {"PB_Protocol_Frame.ResponseProtocolFrame", "08 02 1a 02 6f 6b", "state: true message: \"ok\"",
     "08 01 1a 02 6f 6b"},
    {"Message_Notice_Frame.MessageNoticeFrame", "08 86 82 80 18 12 00", "mt: 50331910 body: \"\"", nullptr},
};

std::unique_ptr<Message> NewMessage(const std::string& type) {
  const google::protobuf::Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(d)->New());
}

TEST(WireVectors, ReadWriteAndBuild) {
  google::protobuf::TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(std::string(v.type) + " [" + v.wire + "]");
    std::unique_ptr<Message> read = NewMessage(v.type);
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->ParseFromString(FromHex(v.wire)));
    std::string text;
    printer.PrintToString(*read, &text);
    if (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, v.text);
    const std::string out = ToHex(FromHex(v.out != nullptr ? v.out : v.wire));
    EXPECT_EQ(ToHex(read->SerializeAsString()), out);

    if (read->GetReflection()->GetUnknownFields(*read).empty()) {
      std::unique_ptr<Message> built = NewMessage(v.type);
      ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(v.text, built.get()));
      EXPECT_EQ(ToHex(built->SerializeAsString()), out);
    }
  }
}

// voice reads -1 until it is set, reports itself absent and is not written,
// also after Clear; set to -1 it is written.
TEST(WireVectors, SettingVoiceDefault) {
  msg::round_table::SettingRequest request;
  EXPECT_EQ(request.voice(), -1);
  EXPECT_FALSE(request.has_voice());
  EXPECT_EQ(request.SerializeAsString(), "");

  request.set_voice(0);
  request.set_tid("t");
  EXPECT_EQ(ToHex(request.SerializeAsString()), "0a 01 74 10 00");
  request.Clear();
  EXPECT_EQ(request.voice(), -1);
  EXPECT_FALSE(request.has_voice());

  ASSERT_TRUE(request.ParseFromString(FromHex("0a 01 74")));
  EXPECT_EQ(request.voice(), -1);
  EXPECT_FALSE(request.has_voice());
}

}  // namespace
