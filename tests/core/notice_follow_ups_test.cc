// Notices that ask the server for what the store does not know: a new
// friend's record, a new round table's details.
#include <gtest/gtest.h>

#include <string>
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
  store_.own_user.online = true;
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
