// Server text that is not UTF-8 on its way to the host: every answer and
// push still reaches the host, as JSON that parses as strict UTF-8, with
// each ill-formed part of a text replaced by U+FFFD and the other members
// as they were.
#include <gtest/gtest.h>
#include <jansson.h>
#include <stdint.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/client.h"
#include "core/command_table.h"
#include "core/commands.h"
#include "core/incoming_message.h"
#include "im/im_notice.pb.h"
#include "tests/core/client_fixture.h"
#include "tests/core/result_builders.h"

namespace {

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD
const char kHangzhou[] = "\xE6\x9D\xAD\xE5\xB7\x9E";  // 杭州

// The member at a path of names and indexes ("data/0/user_name") as text:
// a string as it stands, a number in decimal; empty when it is missing.
std::string At(json_t* root, const std::string& path) {
  json_t* node = root;
  size_t from = 0;
  while (node != nullptr && from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string step = path.substr(from, slash - from);
    node = json_is_array(node) ? json_array_get(node, std::stoul(step)) : json_object_get(node, step.c_str());
    from = slash + 1;
  }
  if (json_is_string(node)) return json_string_value(node);
  if (json_is_integer(node)) return std::to_string(json_integer_value(node));
  if (json_is_true(node)) return "true";
  return std::string();
}

struct Member {
  const char* path;
  std::string value;
};

struct TextCase {
  const char* name;
  // Feeds the answer or the push; returns the JSON the host got for it.
  std::function<std::string(class ServerTextTest&)> feed;
  std::vector<Member> members;
  bool replaced;  // the level-1 line is written
};

class ServerTextTest : public ClientTest {
 public:
  // A result with a callback, handed back as the host does; the one JSON
  // result the host got for it.
  std::string Result(std::unique_ptr<CZLMsg> command) {
    host_.Clear();
    // The typed response travels as the frame's data.
    if (google::protobuf::Message* typed = command->typed_response()) {
      command->response_frame.set_data(typed->SerializeAsString());
    }
    client_->HandlePbMsg(0, 0, command.get());
    std::vector<HostCall> results = host_.Calls(5);
    return results.size() == 1 ? results[0].json : "(" + std::to_string(results.size()) + " results)";
  }

  std::string Push(int32_t mt, const google::protobuf::Message& body) {
    host_.Clear();
    auto notice = std::make_unique<ZL_IncomingMessage>();
    notice->frame.set_mt(mt);
    notice->frame.set_body(body.SerializeAsString());
    notice->Notice()->CopyFrom(body);
    client_->HandlePbMsg(0, NOTICE_OBJECT_ID, notice.release());
    std::vector<HostCall> notices = host_.Calls(6);
    return notices.size() == 1 ? notices[0].json : "(" + std::to_string(notices.size()) + " notices)";
  }

  std::string Local(const std::string& keyword) {
    host_.Clear();
    client_->Dispatch(keyword, "{}", "local", 0, 0);
    std::vector<HostCall> results = host_.Calls(5);
    return results.size() == 1 ? results[0].json : "(no local answer)";
  }
};

// In this order: the friend page comes to an empty friend list.
std::vector<TextCase> Cases() {
  return {
      {"a friend-list page, then friend_list from the store",
       [](ServerTextTest& t) {
         auto groups = MakeResult<ZL_GroupList>(kCmdGroupList);
         auto* group = groups->response.add_data();
         group->set_group_id(1);
         group->set_group_name("g");
         group->set_total(1);
         groups->response.set_total(1);
         t.Result(std::move(groups));
         auto page = MakeResult<ZL_FriendList>(kCmdFriendList);
         auto* f = page->response.add_data();
         f->set_user_id(10003);
         f->set_group_id(1);
         f->set_user_name("A\xFF" "B");
         f->set_location(kHangzhou);
         t.Result(std::move(page));
         return t.Local("friend_list");
       },
       // The store holds its texts in GBK, which shows what it cannot
       // convert as "?".
       {{"state", "true"}, {"friends/0/user_id", "10003"}, {"friends/0/user_name", "A?B"},
        {"friends/0/location", kHangzhou}},
       false},
      {"get_user_info",
       [](ServerTextTest& t) {
         auto c = MakeResult<ZL_GetUserInfo>(0x02000101, true, "cb");
         c->response_frame.set_message("ok");
         c->request.set_user_id(20001);
         c->response.set_user_id(20001);
         c->response.set_user_name("Zh\xFF" "ao");
         c->response.set_hometown(kHangzhou);
         c->response.set_gender(1);
         return t.Result(std::move(c));
       },
       {{"state", "true"}, {"message", "ok"}, {"data/user_id", "20001"}, {"data/user_name", "Zh" + kR + "ao"},
        {"data/hometown", kHangzhou}, {"data/gender", "1"}},
       true},
      {"get_friend",
       [](ServerTextTest& t) {
         auto c = MakeResult<ZL_GetFriend>(0x0200020f, true, "cb");
         c->response.set_user_id(10002);
         c->response.set_group_id(1);
         c->response.set_nick_name("\xE8\x8A" "x");  // cut short
         c->response.set_face_l("f.png");
         return t.Result(std::move(c));
       },
       {{"state", "true"}, {"data/user_id", "10002"}, {"data/nick_name", kR + "x"}, {"data/face_l", "f.png"}},
       true},
      {"sendmsg",
       [](ServerTextTest& t) {
         auto c = MakeResult<ZL_SendMessage>(0x01000101, true, "cb");
         c->request.set_to_id("10002");
         c->request.mutable_body()->set_b("hi");
         c->response_frame.set_message("sent\xC0\xAF");  // overlong: two
         c->response.set_mid("1767000000001");
         c->response.set_time(1767000001);
         return t.Result(std::move(c));
       },
       {{"state", "true"}, {"message", "sent" + kR + kR}, {"data/mid", "1767000000001"},
        {"data/time", "1767000001"}},
       true},
      {"nearby, with a distance that JSON cannot hold",
       [](ServerTextTest& t) {
         auto c = MakeResult<ZL_NearByFriend>(0x02000203, true, "cb");
         auto* near = c->response.add_data();
         near->set_user_id(30001);
         near->set_user_name("N\x80");
         near->set_distance(std::nanf(""));
         c->response.set_count(1);
         return t.Result(std::move(c));
       },
       {{"data/data/0/user_id", "30001"}, {"data/data/0/user_name", "N" + kR}, {"data/data/0/distance", ""},
        {"data/count", "1"}},
       true},
      {"a pushed chat",
       [](ServerTextTest& t) {
         im::chat::Chat chat;
         chat.set_from_id("10002");
         chat.set_from_name("W\xFFng");
         chat.set_to_id("10001");
         chat.set_to_type(1);
         chat.set_mid("1767000000002");
         chat.mutable_message()->set_b(std::string("hi \xF0\x9F\x98"));  // cut at the end
         return t.Push(0x03000000, chat);
       },
       {{"mt", "50331648"}, {"body/from_id", "10002"}, {"body/from_name", "W" + kR + "ng"},
        {"body/mid", "1767000000002"}, {"body/message/b", "hi " + kR}},
       true},
      {"a pushed typing notice",
       [](ServerTextTest& t) {
         im::notice::Typing typing;
         typing.set_fid("\xED\xA0\x80" "42");  // a surrogate: three
         typing.set_st(1);
         return t.Push(0x0300010a, typing);
       },
       {{"mt", "50331914"}, {"body/fid", kR + kR + kR + "42"}, {"body/st", "1"}},
       true},
  };
}

TEST_F(ServerTextTest, TextThatIsNotUtf8ReachesTheHostRepaired) {
  for (const TextCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string before = LogText();
    const std::string json = c.feed(*this);
    json_error_t error;
    json_t* root = json_loads(json.c_str(), 0, &error);
    ASSERT_NE(root, nullptr) << json << ": " << error.text;
    for (const Member& m : c.members) EXPECT_EQ(At(root, m.path), m.value) << m.path << " in " << json;
    json_decref(root);
    const std::string logged = LogText().substr(before.size());
    EXPECT_EQ(logged.find("not UTF-8 replaced by U+FFFD") != std::string::npos, c.replaced) << logged;
  }
}

}  // namespace
