// The command-key table against the schema it names.
#include "core/command_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "core/commands.h"

namespace {

// The length test has to come first. With a shorter s the unsigned subtraction would wrap to a
// huge offset, and compare would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The schema file each SS byte of a key names, by family.
std::string FileOf(int32_t cmd_key) {
  // Slot 0 of both tables is a placeholder, because the file byte counts from 1. For 0x01000101
  // the family is 1 and the file byte is 1, which gives "msg/msg_chat.proto".
  static const char* const kMsg[] = {"", "msg/msg_chat.proto", "msg/msg_chat_history.proto",
                                     "msg/msg_contacts.proto", "msg/msg_notice.proto",
                                     "msg/msg_round_table.proto", "msg/msg_user.proto", "msg/msg_voice.proto"};
  static const char* const kMy[] = {"", "my/my_user.proto", "my/my_friend.proto"};
  int family = (cmd_key >> 24) & 0xFF;
  int file = (cmd_key >> 8) & 0xFF;
  // The limits 8 and 3 are the lengths of the two tables and must grow with them. A family or file
  // beyond them yields "?", which matches no schema file, so the comparison fails instead of
  // reading past an array.
  if (family == 1 && file < 8) return kMsg[file];
  if (family == 2 && file < 3) return kMy[file];
  return "?";
}

TEST(CommandTableTest, EveryKeyNamesItsRequestInTheSchema) {
  size_t count = 0;
  const CommandRow* rows = CommandRows(&count);
  ASSERT_EQ(count, 49u);
  for (size_t i = 0; i < count; ++i) {
    const CommandRow& row = rows[i];
    SCOPED_TRACE(row.class_name);
    std::unique_ptr<CZLMsg> command(row.create());
    google::protobuf::Message* request = command->typed_request();
    // Sign-out has no typed request, so there is no descriptor to look at and the row ends here.
    if (row.cmd_key == kCmdSignout) {
      EXPECT_EQ(request, nullptr);
      continue;
    }
    ASSERT_NE(request, nullptr);
    const google::protobuf::Descriptor* descriptor = request->GetDescriptor();
    // The sign-in key is 0 and carries neither family nor file byte, so FileOf could not place it.
    // Its request is checked by full name instead.
    if (row.cmd_key == kCmdSignin) {
      EXPECT_EQ(descriptor->full_name(), "Msg_Authentication.SigninRequest");
      continue;
    }
    const google::protobuf::FileDescriptor* file = descriptor->file();
    EXPECT_EQ(file->name(), FileOf(row.cmd_key));
    EXPECT_EQ(row.cmd_key & 0x00FF0000, 0);
    // The low byte of a key is the request's position among the file's messages that end in
    // "Request", counted from 1 in declaration order. A key ending in 03 must name the third of
    // them, so a request message inserted in the middle of a schema file shifts those after it.
    int place = 0;
    for (int m = 0; m < file->message_type_count(); ++m) {
      if (!EndsWith(file->message_type(m)->name(), "Request")) continue;
      ++place;
      if (file->message_type(m) == descriptor) break;
    }
    EXPECT_EQ(place, row.cmd_key & 0xFF) << descriptor->full_name();
    // The response, where there is one, is the request's sibling.
    if (google::protobuf::Message* response = command->typed_response()) {
      std::string name = descriptor->name();
      // Seven is the length of "Request": ListRequest is cut to "List" and must pair with
      // ListResponse.
      EXPECT_EQ(response->GetDescriptor()->name(), name.substr(0, name.size() - 7) + "Response");
      EXPECT_EQ(response->GetDescriptor()->file(), file);
    }
  }
}

TEST(CommandTableTest, RowsAsDesigned) {
  size_t count = 0;
  const CommandRow* rows = CommandRows(&count);
  // Sets drop duplicates, so a size equal to the row count also proves that no key or class name
  // occurs twice.
  std::set<int32_t> keys;
  std::set<std::string> keywords, classes, without_json, internal;
  int with_response = 0;
  for (size_t i = 0; i < count; ++i) {
    const CommandRow& row = rows[i];
    keys.insert(row.cmd_key);
    classes.insert(row.class_name);
    if (row.keyword != nullptr) {
      keywords.insert(row.keyword);
      // Addresses are compared, so the lookup must return the table's own row. If two rows shared
      // a keyword, one of them would fail here.
      EXPECT_EQ(FindCommandByKeyword(row.keyword), &row);
    } else {
      internal.insert(row.class_name);
    }
    EXPECT_EQ(FindCommandByKey(row.cmd_key), &row);
    // A row without a keyword is entered under its class name, which is why the expected set mixes
    // both kinds of name.
    if (!row.result_json) without_json.insert(row.keyword != nullptr ? row.keyword : row.class_name);
    EXPECT_FLOAT_EQ(row.ver, row.cmd_key == kCmdUnitedContactList ? 5.5f : 4.1f);
    EXPECT_EQ(row.converts, row.cmd_key != kCmdSignout && row.cmd_key != kCmdGroupList);
    std::unique_ptr<CZLMsg> command(row.create());
    with_response += command->typed_response() != nullptr;
  }
  EXPECT_EQ(keys.size(), 49u);
  EXPECT_EQ(keywords.size(), 45u);
  EXPECT_EQ(classes.size(), 49u);
  EXPECT_EQ(with_response, 25);
  EXPECT_EQ(internal, (std::set<std::string>{"ZL_GroupList", "ZL_FriendList", "ZL_RoundTableList",
                                             "ZL_UnitedContactList"}));
  EXPECT_EQ(without_json, (std::set<std::string>{"ZL_GroupList", "ZL_FriendList", "ZL_RoundTableList",
                                                 "ZL_UnitedContactList", "set_user_setting", "set_user_info"}));
  // The design's own spellings.
  EXPECT_EQ(classes.count("ZL_TackBack"), 1u);
  EXPECT_EQ(classes.count("ZL_SerachHistory"), 1u);
  // 16777473 is 0x01000101: family 1, first file, first request.
  EXPECT_EQ(FindCommandByKeyword("sendmsg")->cmd_key, 16777473);
  // The host's local keywords never reach a command of their own.
  for (const char* local : {"group_list", "friend_list", "roundtable_list", "united_contact_list",
                            "get_self_user_info", "search_local_by_keyword", "deal_all_friend", "SIGNIN"}) {
    EXPECT_EQ(FindCommandByKeyword(local), nullptr) << local;
  }
  // Family 1, third file, first place is well formed, but no row has it, so the lookup answers
  // null.
  EXPECT_EQ(FindCommandByKey(0x01000301), nullptr);
}

}  // namespace
