// Notices that ask the server for what the store does not know: a new
// friend's record, a new round table's details.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/command_table.h"
#include "core/commands.h"
#include "core/incoming_message.h"
#include "core/notice_types.h"
#include "json_bridge/json_bridge.h"
#include "tests/core/client_fixture.h"

namespace {

class NoticeFollowUps : public ClientTest {
 protected:
  void Hand(int32_t mt, const google::protobuf::Message& body) {
    auto notice = std::make_unique<ZL_IncomingMessage>();
    notice->frame.set_mt(mt);
    notice->frame.set_body(body.SerializeAsString());
    notice->Notice()->CopyFrom(body);
    client_->HandlePbMsg(0, NOTICE_OBJECT_ID, notice.release());
  }

  // The requests the server has seen, as "keyword json" lines.
  std::vector<std::string> Seen() {
    std::vector<std::string> seen;
    for (const zl_peer::Received& r : server_.Requests()) {
      const CommandRow* row = FindCommandByKey(r.request.cmd_key());
      std::unique_ptr<CZLMsg> command(row->create());
      command->typed_request()->ParseFromString(r.request.data());
      seen.push_back(std::string(row->keyword) + " " + MessageToJson(*command->typed_request()));
    }
    return seen;
  }
};

TEST_F(NoticeFollowUps, UnknownFriendsAndRoundtablesAreAskedFor) {
  Connect();
  SignIn();
  ASSERT_TRUE(store_.friend_groups.AddGroup(1, "g", 1));
  auto known = std::make_unique<UserRecord>();
  known->user_id = 42;
  known->group_id = 1;
  ASSERT_TRUE(store_.friend_groups.FindGroup(1)->AddMember(known, false));

  im::notice::AddFriend added;
  added.add_friends(42);
  added.add_friends(77);
  added.add_friends(78);
  Hand(NOTICE_ADD_FRIEND, added);

  im::notice::GroupAddMember members;
  members.set_gid("T9");
  members.add_friends(42);
  Hand(NOTICE_GROUP_ADD_MEMBER, members);
  // Before the answer, a second notice for the same round table only adds.
  members.clear_friends();
  members.add_friends(77);
  Hand(NOTICE_GROUP_ADD_MEMBER, members);

  ASSERT_TRUE(server_.WaitForRequests(3, 5000));
  EXPECT_EQ(Seen(), (std::vector<std::string>{R"(get_friend {"friend_id":77})",
                                              R"(get_friend {"friend_id":78})",
                                              R"(roundtable_info {"tid":"T9"})"}));
  RoundtableRecord* table = store_.FindRoundtable("T9");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->members_info.size(), 2u);
  // The answers come back as command events; no callback, so no JSON.
  for (size_t n = 1; n <= 3; ++n) HandBack(n);
  EXPECT_TRUE(host_.Calls(5).empty());
}

}  // namespace

namespace {

// Every notice type, and every handled extension kind, pushed by the server
// and handed back by the host, reaches the host's notice slot once.
TEST_F(NoticeFollowUps, EveryPushedTypeReachesTheHost) {
  Connect();
  SignIn();
  // A first command opens the connection the server pushes on.
  ASSERT_EQ(client_->Dispatch("get_status", "{}", "", 0, 0), SendResult::kSent);
  HandBack(1);

  std::vector<std::pair<int32_t, std::string>> pushes;
  const int32_t types[] = {NOTICE_CHAT,         NOTICE_ADD_FRIEND,        NOTICE_DEL_FRIEND,
                           NOTICE_FRIEND_STATUS, NOTICE_GROUP_ADD_MEMBER, NOTICE_GROUP_DEL_MEMBER,
                           NOTICE_GROUP_MEMBER_STATUS, NOTICE_FRIEND_READ, NOTICE_SELF_READ,
                           NOTICE_GROUP_MEMBER_READ, NOTICE_TYPING};
  for (int32_t mt : types) pushes.push_back({mt, std::string()});
  const struct {
    int32_t t;
    const char* payload;
  } kinds[] = {{1, R"({"message":"m"})"},    {4, "{}"},  {5, "{}"},  {10, "{}"},
               {24, R"({"message":"m"})"},   {52, R"({"message":"m"})"},
               {90, R"({"tid":"9"})"},       {136, R"({"friend_id":42})"},
               {138, R"({"face_l":"f"})"},   {142, R"({"sys_notice":0})"},
               {149, ""},                    {501001, R"({"contact_id":"N24"})"},
               {501002, R"({"to_id":"42","is_clean":1})"}, {801001, R"({"message":"m"})"},
               {7, "x"}};
  for (const auto& k : kinds) {
    im::notice::Extension ext;
    ext.set_t(k.t);
    ext.set_payload(k.payload);
    pushes.push_back({NOTICE_EXTENSION, ext.SerializeAsString()});
  }
  for (const auto& push : pushes) {
    SCOPED_TRACE(push.first);
    host_.Clear();
    ASSERT_TRUE(server_.Push(push.first, push.second));
    // Hand back what comes, answers to follow-up commands included, up to
    // the notice itself.
    for (size_t n = 1;; ++n) {
      HostCall handed = HandBack(n);
      if (handed.b == NOTICE_OBJECT_ID || handed.object == nullptr) break;
    }
    std::vector<HostCall> notices = host_.Calls(6);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].json.rfind("{\"mt\": ", 0), 0u) << notices[0].json;
  }
}

}  // namespace
