// The fifteen schema files as the generated pool holds them: the names they
// registered under, their packages and imports, their message counts, and
// the size and the SHA-256 digest of each serialized descriptor, which pin
// every declaration (names, numbers, labels, types, options, defaults) to
// the byte: a swapped type or field number keeps the size but not the
// digest.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "im/im_chat.pb.h"
#include "msg/msg_base.pb.h"
#include "msg/msg_chat_history.pb.h"
#include "msg/msg_contacts.pb.h"
#include "msg/msg_round_table.pb.h"
#include "my/my_friend.pb.h"
#include "pb_msg_notice_frame.pb.h"
#include "pb_protocol_frame.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;

// One row of expectations for a schema file. The counts and the size are partly redundant with the
// digest, but they tell a reader what kind of change took place when the digest alone would only
// say that something differs.
struct SchemaFile {
  const char* name;
  const char* package;
  // Compared as an ordered list, so swapping two import lines in a schema counts as a change too.
  std::vector<std::string> imports;
  int top_level;
  int with_nested;
  size_t descriptor_size;
  const char* descriptor_sha256;  // lowercase hex
};

// In registration order.
const SchemaFile kFiles[] = {
    {"msg/msg_chat.proto", "msg.chat", {"msg/msg_base.proto"}, 7, 9, 805,
     "9ac14b23f15dcf758f8be1f0f7682a03728365f48ccc177cfbad59f124984442"},
    {"im/im_chat.proto", "im.chat", {"msg/msg_base.proto"}, 1, 1, 217,
     "f76ad743905406140bb513e839d4d5b6cf169b2704b2edc912dea59cc0c7c3fd"},
    {"msg/msg_base.proto", "msg.base", {}, 1, 7, 752,
     "05ca94fc19507187fd9a30070f9308b6edc9ef685d5aee62ecebb42770580a29"},
    {"pb_msg_notice_frame.proto", "Message_Notice_Frame", {}, 1, 1, 97,
     "9922de59701f079ce5494ca2e4d7900d78ba5e964e98bc86e0958efee47569c7"},
    {"im/im_notice.proto", "im.notice", {}, 11, 11, 610,
     "24cd05a5190d60587674fa04185243e8eed82f216b6f72693b13f400ab1129de"},
    {"msg/msg_chat_history.proto", "msg.chat_history", {"msg/msg_base.proto"}, 10, 15, 1548,
     "981207bf3d3684f75fda50ec196bea89438585e4cd2de7b457862ce53fec1646"},
    {"pb_protocol_frame.proto", "PB_Protocol_Frame", {}, 2, 2, 209,
     "7c5897049545afbf048eed005ec82b8624822b9d6ad3c553899255824abef4f4"},
    {"my/my_friend.proto", "my.myfriend", {}, 42, 53, 5092,
     "0b5bea5199b567c1b3d74a1f40094eb8b37f24701d8522f1d449e3fdfa3c8aec"},
    {"msg/msg_authentication.proto", "Msg_Authentication", {}, 3, 3, 183,
     "2d833ae909cac47f239bc3a8a1de56e068c72738440cd23dbfb2dbbeacae0eed"},
    {"msg/msg_contacts.proto", "msg.contacts", {}, 10, 18, 2171,
     "a10eb15a2a1c98f3e8806b412263fe6344b473e740bff0cede04aef95b93c6a4"},
    {"msg/msg_notice.proto", "msg.notice", {}, 10, 14, 1385,
     "260dd8207d70727739eca6f5cf09de9bae03dc38040ec6aee4c4c6a50af2db13"},
    {"msg/msg_round_table.proto", "msg.round_table", {}, 13, 16, 1322,
     "8426a0ab1248f9ec185426068f75835b9b23326477dd3ef51c54f7f570e62d1e"},
    {"msg/msg_user.proto", "msg.user", {}, 2, 2, 137,
     "4ece1df5d6f5caf9672f2aaa4aa829c52b2d84a2790a2e5199665f05dd78454e"},
    {"msg/msg_voice.proto", "msg.voice", {}, 1, 1, 112,
     "62f1d0b2954388aa928d0d60199b02fafe5fa47adadf7f7c1ed63bccbd07e590"},
    {"my/my_user.proto", "my.user", {}, 15, 18, 2169,
     "d993901a9120caf332e9b508e3a3cef17b21fa2b26f11c7f2ed6f670cc3e8fb0"},
};

// Digest as text in the form the table uses: two digits per byte, high half first, so a byte 0x9a
// becomes "9a". EVP_Digest sets n to the length it wrote, 32 for SHA-256, which gives 64 digits;
// the buffer is sized for the largest digest OpenSSL has.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Counts the message itself as 1 and adds the count of each message nested in it, so a message
// with two plain nested ones gives 3. The recursion ends at messages with nothing nested.
int CountWithNested(const Descriptor* d) {
  int n = 1;
  for (int i = 0; i < d->nested_type_count(); ++i) n += CountWithNested(d->nested_type(i));
  return n;
}

// Looks up each row by its registered name and compares from coarse to fine: package and syntax,
// imports, message counts, then the serialized bytes. A missing file ends the test at once, since
// the checks after it use the pointer; the other mismatches are collected, so one run shows every
// difference.
TEST(SchemaFiles, RegisteredAsListed) {
  for (const SchemaFile& want : kFiles) {
    // Adds the schema's name to any failure in this round of the loop, as the checks below do not
    // name the file themselves.
    SCOPED_TRACE(want.name);
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(want.name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), want.package);
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);

    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, want.imports);

    EXPECT_EQ(file->message_type_count(), want.top_level);
    // Starts again at zero for each file; the loop adds up whole message trees, so the sum is
    // never below the top-level count.
    int with_nested = 0;
    for (int i = 0; i < file->message_type_count(); ++i)
      with_nested += CountWithNested(file->message_type(i));
    EXPECT_EQ(with_nested, want.with_nested);

    // None of these files declares enums, services or extensions.
    EXPECT_EQ(file->enum_type_count(), 0);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);

    FileDescriptorProto proto;
    file->CopyTo(&proto);  // no source information, no JSON names
    // The size goes first as a hint for the reader: if it differs, something was added, removed or
    // changed length; if only the digest below differs, the change kept the length.
    EXPECT_EQ(proto.ByteSizeLong(), want.descriptor_size);
    EXPECT_EQ(Sha256Hex(proto.SerializeAsString()), want.descriptor_sha256);
  }
}

// No field anywhere is required, and the one declared default is -1 on
// msg.round_table.SettingRequest.voice.
TEST(SchemaFiles, NoRequiredFieldsAndOneDefault) {
  // Full names of the fields with a declared default, gathered over all files before they are
  // compared once at the end.
  std::vector<std::string> defaults;
  // Messages still to be visited. It is filled with the top-level messages of every file, and each
  // visit adds the nested ones, so the loop below reaches every depth without recursion.
  std::vector<const Descriptor*> pending;
  for (const SchemaFile& f : kFiles) {
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(f.name);
    ASSERT_NE(file, nullptr) << f.name;
    for (int i = 0; i < file->message_type_count(); ++i) pending.push_back(file->message_type(i));
  }
  while (!pending.empty()) {
    // The last entry is taken first, so messages are not visited in declared order. That does not
    // matter while a single default is expected; with more, the expected list would have to follow
    // the order of the visits.
    const Descriptor* d = pending.back();
    pending.pop_back();
    for (int i = 0; i < d->nested_type_count(); ++i) pending.push_back(d->nested_type(i));
    for (int i = 0; i < d->field_count(); ++i) {
      const google::protobuf::FieldDescriptor* field = d->field(i);
      EXPECT_FALSE(field->is_required()) << field->full_name();
      // True only for a default written in the schema. A proto2 int32 field without one still
      // reads as 0, but is not listed here.
      if (field->has_default_value()) defaults.push_back(field->full_name());
    }
  }
  // Has to stop the test on a mismatch: the next check looks the field up by name and uses the
  // result without testing for null, which is sound only once the field is known to exist.
  ASSERT_EQ(defaults, std::vector<std::string>{"msg.round_table.SettingRequest.voice"});
  EXPECT_EQ(msg::round_table::SettingRequest::descriptor()->FindFieldByName("voice")->default_value_int32(),
            -1);
}

// The generated classes carry the names other code is written against, and
// belong to the files registered above.
TEST(SchemaFiles, ClassNamesMapToSchemaNames) {
  // Ties a C++ class, through its static descriptor(), to the schema name and file it must come
  // from. Renaming a class breaks the build of this table; a changed package or file shows up as a
  // failed comparison.
  struct Row {
    const Descriptor* descriptor;
    const char* full_name;
    const char* file;
  };
  // Nested messages join their names with an underscore in C++ and with a dot in the schema:
  // MessageBody_Attachment is msg.base.MessageBody.Attachment.
  const Row rows[] = {
      {PB_Protocol_Frame::RequestProtocolFrame::descriptor(), "PB_Protocol_Frame.RequestProtocolFrame",
       "pb_protocol_frame.proto"},
      {Message_Notice_Frame::MessageNoticeFrame::descriptor(), "Message_Notice_Frame.MessageNoticeFrame",
       "pb_msg_notice_frame.proto"},
      {msg::base::MessageBody_Attachment::descriptor(), "msg.base.MessageBody.Attachment",
       "msg/msg_base.proto"},
      {im::chat::Chat::descriptor(), "im.chat.Chat", "im/im_chat.proto"},
      {msg::chat_history::BatchRangeResponse_Contact::descriptor(),
       "msg.chat_history.BatchRangeResponse.Contact", "msg/msg_chat_history.proto"},
      {msg::contacts::ListResponse_FriendRecommend_Body::descriptor(),
       "msg.contacts.ListResponse.FriendRecommend.Body", "msg/msg_contacts.proto"},
      {my::myfriend::GroupedFriendsResponse_Data_Friends::descriptor(),
       "my.myfriend.GroupedFriendsResponse.Data.Friends", "my/my_friend.proto"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.descriptor->full_name(), row.full_name);
    EXPECT_EQ(row.descriptor->file()->name(), row.file);
  }
}

// A command key 0x0100ssoo (msg packages) or 0x0200ssoo (my packages) names the oo-th message whose name ends
// in "Request" in the file of service ss, so the order of the requests in each file is part of the wire
// contract.
TEST(SchemaFiles, CommandKeysFollowRequestOrder) {
  struct Service {
    uint32_t prefix;  // key without the operation byte
    const char* file;
  };
  // The prefixes are all different and end in a zero byte, so a key with its last byte cleared
  // matches at most one row.
  const Service services[] = {
      {0x01000100, "msg/msg_chat.proto"},        {0x01000200, "msg/msg_chat_history.proto"},
      {0x01000300, "msg/msg_contacts.proto"},    {0x01000400, "msg/msg_notice.proto"},
      {0x01000500, "msg/msg_round_table.proto"}, {0x01000600, "msg/msg_user.proto"},
      {0x01000700, "msg/msg_voice.proto"},       {0x02000100, "my/my_user.proto"},
      {0x02000200, "my/my_friend.proto"},
  };
  struct Key {
    uint32_t key;
    const char* request;
  };
  // Not every number has a row: 0x01000301 and 0x02000105, for example, are left out. Each row is
  // checked by its own position, so gaps do no harm and rows can be added in any order.
  const Key keys[] = {
      {0x01000101, "msg.chat.SendRequest"},
      {0x01000102, "msg.chat.TypingRequest"},
      {0x01000103, "msg.chat.ReceiveAttachmentsRequest"},
      {0x01000104, "msg.chat.GetPicUrlRequest"},
      {0x01000201, "msg.chat_history.ListRequest"},
      {0x01000202, "msg.chat_history.SetReadRequest"},
      {0x01000203, "msg.chat_history.DeleteRequest"},
      {0x01000204, "msg.chat_history.TakeBackRequest"},
      {0x01000205, "msg.chat_history.CleanFriendHistoryRequest"},
      {0x01000206, "msg.chat_history.BatchRangeRequest"},
      {0x01000207, "msg.chat_history.SearchRequest"},
      {0x01000302, "msg.contacts.AddRequest"},
      {0x01000303, "msg.contacts.DeleteRequest"},
      {0x01000304, "msg.contacts.GetStatusRequest"},
      {0x01000305, "msg.contacts.UnitedListRequest"},
      {0x01000401, "msg.notice.ListRequest"},
      {0x01000402, "msg.notice.DealRequest"},
      {0x01000403, "msg.notice.DeleteRequest"},
      {0x01000404, "msg.notice.DealAllFriendRequest"},
      {0x01000501, "msg.round_table.CreateRequest"},
      {0x01000502, "msg.round_table.DismissRequest"},
      {0x01000503, "msg.round_table.QuitRequest"},
      {0x01000504, "msg.round_table.ListRequest"},
      {0x01000505, "msg.round_table.InfoRequest"},
      {0x01000506, "msg.round_table.SettingRequest"},
      {0x01000507, "msg.round_table.UpdateMembersRequest"},
      {0x01000508, "msg.round_table.UpdateMemberInfoRequest"},
      {0x01000601, "msg.user.FixContactRequest"},
      {0x01000602, "msg.user.SetIMNotifyRequest"},
      {0x01000701, "msg.voice.SetListenedRequest"},
      {0x02000101, "my.user.GetUserInfoRequest"},
      {0x02000102, "my.user.GetUserFaceRequest"},
      {0x02000103, "my.user.GetUserSettingRequest"},
      {0x02000104, "my.user.SetUserSettingRequest"},
      {0x02000106, "my.user.GetUserRequest"},
      {0x02000107, "my.user.SetUserInfoRequest"},
      {0x02000203, "my.myfriend.NearbyRequest"},
      {0x02000205, "my.myfriend.AddFriendRequest"},
      {0x02000206, "my.myfriend.RemoveFriendRequest"},
      {0x02000207, "my.myfriend.UpdateRemarkRequest"},
      {0x02000208, "my.myfriend.EditGroupRequest"},
      {0x02000209, "my.myfriend.SearchUsersRequest"},
      {0x0200020f, "my.myfriend.GetFriendRequest"},
      {0x02000210, "my.myfriend.AddBlackRequest"},
      {0x02000211, "my.myfriend.MoveGroupRequest"},
      {0x02000212, "my.myfriend.GroupListRequest"},
      {0x02000213, "my.myfriend.FriendListRequest"},
      {0x02000214, "my.myfriend.DelGroupRequest"},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.request);
    const char* file_name = nullptr;
    // Clearing the last byte selects the file: 0x0200020f becomes 0x02000200, which is
    // my/my_friend.proto. A key with an unknown prefix leaves file_name null and stops the test
    // below.
    for (const Service& s : services)
      if ((k.key & 0xFFFFFF00u) == s.prefix) file_name = s.file;
    ASSERT_NE(file_name, nullptr);
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(file_name);
    ASSERT_NE(file, nullptr);
    // Only top-level messages are gathered, in declared order. Responses and other messages are
    // passed over and take no number, so they may be added or moved without changing a key.
    std::vector<std::string> requests;
    for (int i = 0; i < file->message_type_count(); ++i) {
      const std::string& name = file->message_type(i)->name();
      // The length test comes first because name.size() - 7 would wrap around for shorter names.
      if (name.size() > 7 && name.compare(name.size() - 7, 7, "Request") == 0)
        requests.push_back(file->message_type(i)->full_name());
    }
    // Operations count from 1: 0x0200020f has position 15 and is found at index 14. A row must not
    // end in 00, since position 0 would pass the upper bound below and then index before the
    // start.
    const size_t position = k.key & 0xFF;
    ASSERT_LE(position, requests.size());
    EXPECT_EQ(requests[position - 1], k.request);
  }
}

// The notice type of the i-th message of im/im_notice.proto is 0x03000100 + i.
TEST(SchemaFiles, NoticeTypesFollowDeclaredOrder) {
  // Every message of the file counts here, not just those with a certain ending, so inserting one
  // anywhere but at the end shifts the type of all that follow.
  const char* const kNotices[] = {
      "AddFriend",      "DelFriend",
      "FriendStatus",   "GroupAddMember",
      "GroupDelMember", "GroupMemberStatus",
      "Extension",      "FriendReadedMsg",
      "IReadedMsg",     "GroupMemberReadedMsg",
      "Typing",
  };
  const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName("im/im_notice.proto");
  ASSERT_NE(file, nullptr);
  // The exact count keeps the loop within both lists and makes a newly added notice fail until it
  // is entered above.
  ASSERT_EQ(file->message_type_count(), 11);
  // The first, AddFriend, is 0x03000100 and the last, Typing, is 0x0300010a. The number serves
  // only the failure message; what is compared is the name at each index.
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(file->message_type(i)->name(), kNotices[i]) << "type 0x" << std::hex << (0x03000100 + i);
}

}  // namespace
