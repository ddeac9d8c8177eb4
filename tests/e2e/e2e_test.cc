// The library end to end through its four exports: a host process (the
// driver, loading libzelani.so with dlopen) against the test message
// server with the demo world, in this test's process.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/host_process.h"
#include "tests/peer/test_server.h"
#include "tests/peer/world.h"

#ifndef ZL_SOURCE_DIR
#error "ZL_SOURCE_DIR names the repository root"
#endif

namespace {

using e2e::Command;
using e2e::Event;
using e2e::HostProcess;
using e2e::ResultFor;
using e2e::Slot;
using zl_peer::Received;
using zl_peer::TestServer;

// The limit for one wait, in milliseconds. A wait returns as soon as its line is there, so a
// passing test doesn't spend it.
constexpr int kWait = 10000;
// Event numbers that the host gets in place of 0 when a command had no answer in time or the
// connection was closed. In decimal this one is 25602, the form CarelessHostCrashesNothing sends.
constexpr int kTimeoutEvent = 0x6402;
constexpr int kClosedEvent = 0x6403;
// A text that occurs nowhere else, so that Finish can search the log and the error output for it
// without a false match.
constexpr char kWrongCookie[] = "cookie-of-someone-else-5d1e";

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) {
    // The function returns a value, so it can't use an ASSERT: bad text marks the test as failed,
    // and the caller goes on with whatever was parsed.
    ADD_FAILURE() << "not JSON: " << text;
  }
  return value;
}

// The command that gives the library its user. It has to go before the first call in the tests
// that use the world's server, since that server expects the world's user id in the frames, and
// the sign-in test finds 10001 as their route_id.
std::string Info(int user_id = 10001) {
  return Command({"info", std::to_string(user_id), "demo-account", "demo-password", "\\N", "0", "\\N"});
}

// The callback is the name by which ResultFor finds the answer, so two calls in one host need
// different ones. Both cookies come back unchanged with the result: 7 and -7 return as cookie1 7
// and cookie2 -7.
std::string Call(const std::string& call_type, const std::string& call_param, const std::string& callback,
                 int cookie1 = 0, int cookie2 = 0) {
  return Command({"call", call_type, call_param, callback, std::to_string(cookie1), std::to_string(cookie2)});
}

// The requests the server saw with a key.
std::vector<Received> WithKey(const std::vector<Received>& requests, int32_t key) {
  // The copies keep the order of arrival, and the list is empty when the key was never seen.
  std::vector<Received> out;
  for (const Received& r : requests) {
    if (r.request.cmd_key() == key) out.push_back(r);
  }
  return out;
}

// Tells that an answer is missing, which means something only after the host has caught up.
// Callers therefore pass the lines that Sync returns.
bool AnyResultFor(const std::vector<Json::Value>& lines, const std::string& callback) {
  for (const Json::Value& line : lines) {
    if (ResultFor(callback)(line)) return true;
  }
  return false;
}

// Gives each test a fresh server with the demo world, while the test starts its host process
// itself. A usual case runs StartHost, Info, SignIn, its own calls and then Finish, which reads
// the log only once the process has ended.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(zl_peer::LoadWorld(ZL_SOURCE_DIR "/tests/peer/worlds/demo.json", &world_, &error)) << error;
    zl_peer::ServerOptions options;
    // The server is told which user to expect, so a frame sent under another id counts as an error
    // there and shows up in TearDown.
    options.expect_user_id = static_cast<uint32_t>(world_.user_id);
    options.lifetime_ms = 180000;
    server_.reset(new TestServer(options));
    // The world goes in before the server starts, so the first frame already finds its answers.
    // StartHost reads the port later, when Start has succeeded.
    zl_peer::InstallWorld(world_, server_.get());
    ASSERT_EQ(server_->Start(), 0);
  }

  void TearDown() override {
    // The text after the check is evaluated only when the check fails, so the first error is never
    // read from an empty list.
    EXPECT_TRUE(server_->Errors().empty()) << server_->Errors()[0];
  }

  std::unique_ptr<HostProcess> StartHost() {
    auto host = std::make_unique<HostProcess>(server_->port());
    // A failed start is reported, but the host is still returned, because a function with a result
    // can't use an ASSERT.
    EXPECT_TRUE(host->started());
    return host;
  }

  // Sign-in with the world's cookie, and its answer.
  void SignIn(HostProcess* host, const std::string& callback = "signin") {
    // An ASSERT in here leaves only this helper, not the test. Callers that can't go on without a
    // sign-in wrap the call in ASSERT_NO_FATAL_FAILURE. The callback can be chosen, so that a
    // second sign-in in the same host is told apart from the first.
    host->Send(Call("signin", "{\"cookie\":\"" + world_.cookie + "\"}", callback));
    Json::Value line;
    ASSERT_TRUE(host->WaitFor(ResultFor(callback), kWait, &line));
    // A refused sign-in is answered too, with state false, so the arrival of a result alone
    // doesn't prove that the user is signed in.
    ASSERT_EQ(ParseJson(line["json"].asString())["state"], true);
  }

  // Sign-in and the whole first download; with `history`, also the first
  // page of one history, which the library caches.
  void SignInAndLoad(HostProcess* host, bool history) {
    host->Send(Info());
    ASSERT_NO_FATAL_FAILURE(SignIn(host));
    // This starts the download, and the contact list asked for next waits until its data is there.
    // Its answer is therefore the sign that the contacts have been loaded, and no fixed delay is
    // needed.
    host->Send("prepare");
    host->Send(Call("united_contact_list", "{}", "loaded"));
    ASSERT_TRUE(host->WaitFor(ResultFor("loaded"), kWait));
    if (history) {
      // With limit 20 the page holds the whole conversation of two messages, so the same query can
      // later be answered from the cache. The pushed "messages read" notice also needs this page,
      // because it shows that the cache is dropped.
      host->Send(Call("list_history", R"({"type":1,"to_id":"10002","start":-1,"limit":20})", "history-page"));
      ASSERT_TRUE(host->WaitFor(ResultFor("history-page"), kWait));
    }
    // Takes up the lines the download left behind. The push test compares the lines of a Sync one
    // by one, so leftovers would be counted as slots of its first notice.
    host->Sync();
  }

  // What holds after every case: the process ended well, the log is beside
  // the executable and not in the working directory, and it holds no
  // cookie, answer or question.
  void Finish(HostProcess* host, const std::vector<std::string>& secrets = {}) {
    // Quit has to come first: only after the process has ended are the log and the error output
    // complete, and a late line with a cookie would otherwise be missed.
    EXPECT_EQ(host->Quit(), 0) << host->Stderr();
    const std::string log = host->Log();
    // The searches below look for texts that must be absent, and an empty log would pass them all
    // without proving anything.
    EXPECT_FALSE(log.empty());
    EXPECT_FALSE(std::filesystem::exists(host->cwd() + "/OrvoChat.log"));
    // Both cookies are searched for in each case, also where only one was used. A test adds the
    // other texts it sent that must not be written down, such as a friend question's answer.
    std::vector<std::string> hidden = secrets;
    hidden.push_back(world_.cookie);
    hidden.push_back(kWrongCookie);
    for (const std::string& secret : hidden) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
      EXPECT_EQ(host->Stderr().find(secret), std::string::npos) << secret;
    }
    // The reports of the compiler's sanitizers carry this word in their heading, for example
    // AddressSanitizer, so a memory error in an instrumented build fails the test even if the exit
    // code is 0.
    EXPECT_EQ(host->Stderr().find("Sanitizer"), std::string::npos) << host->Stderr();
  }

  zl_peer::World world_;
  std::unique_ptr<TestServer> server_;
};

TEST_F(E2eTest, SigninWithTheWorldsCookieAndAnother) {
  auto host = StartHost();
  host->Send(Info());
  // The first piece is made a std::string because two character arrays can't be joined with a plus
  // sign.
  host->Send(Call("signin", std::string("{\"cookie\":\"") + kWrongCookie + "\"}", "first", 7, -7));
  Json::Value event, line;
  // The event tells that the command came back with an answer, not that it succeeded. It is 0 for
  // this refused sign-in as well; only state and code in the JSON, here false and 40101, show the
  // refusal.
  ASSERT_TRUE(host->WaitFor(Event(0), kWait, &event));
  EXPECT_EQ(event["id"], 0);
  EXPECT_EQ(event["object"], true);
  ASSERT_TRUE(host->WaitFor(ResultFor("first"), kWait, &line));
  EXPECT_EQ(line["cookie1"], 7);
  EXPECT_EQ(line["cookie2"], -7);
  EXPECT_EQ(ParseJson(line["json"].asString()),
            ParseJson(R"({"state":false,"code":40101,"message":"登录已过期，请重新登录"})"));

  // Refused: not signed in, so nothing else goes out.
  host->Send(Call("get_status", R"({"to_id":["10002"]})", "early"));
  // The call is dropped without any answer, so a host that waits for this callback would wait for
  // good.
  EXPECT_FALSE(AnyResultFor(host->Sync(), "early"));

  SignIn(host.get(), "second");
  // Signed in: a second sign-in is not sent.
  host->Send(Call("signin", "{\"cookie\":\"" + world_.cookie + "\"}", "third"));
  EXPECT_FALSE(AnyResultFor(host->Sync(), "third"));

  const std::vector<Received> requests = server_->Requests();
  // Four calls were made, but only "first" and "second" reached the server. The status query came
  // too early and the third sign-in too late.
  ASSERT_EQ(requests.size(), 2u);
  for (const Received& r : requests) {
    EXPECT_EQ(r.request.cmd_key(), 0);
    // Sign-in has the key 0, which is also what an unset field reads as. Only this check shows
    // that the key was really written into the frame.
    EXPECT_TRUE(r.request.has_cmd_key());
    // The literal has to be a float. 4.1 has no exact binary form, and the double nearest to it
    // differs from the float in the message.
    EXPECT_EQ(r.request.ver(), 4.1f);
    EXPECT_EQ(r.request.fc(), 5);
    EXPECT_EQ(r.header.route_id, 10001u);
  }
  Finish(host.get());
}

// Every keyword once, before anything is loaded, in the order of the
// keyword table: what the host passes, what the server saw (key and typed
// request; every frame carries ver 4.1 and fc 5), and what the host gets
// back. The local keywords wait for their data (nothing sent, no answer
// yet), except the search, which answers at once; the local-first ones go
// to the server.
struct KeywordRow {
  const char* keyword;
  // Used twice: the host passes it as it stands, and the test parses it again to get the request
  // the server should have seen. Its member names must therefore be those of the protobuf message,
  // unless the row has no request.
  const char* call_param;
  int32_t key;           // -1: nothing is sent
  const char* request;   // the typed request's full name; null: the frame has no data
  const char* answer;    // the JSON the host gets; null: none
};

// The default answer of the world: state true with an empty data, which
// the host sees as an empty typed response or as empty Base64.
constexpr char kTyped[] = R"({"state":true,"code":0,"data":{}})";
// The two constants differ in data alone: an empty object here would not compare equal to the
// empty text, so a row must name the right one for its keyword.
constexpr char kUntyped[] = R"({"state":true,"code":0,"data":""})";

// The order matters. Sign-in comes first because the others need it, and get_status is repeated at
// the end to show that commands still go out after signout. Nothing here sends "prepare", so the
// store stays empty, and keywords such as get_friend have to ask the server. The two rows with a
// request but no answer, set_user_setting and set_user_info, are sent, yet the host gets no JSON
// for them.
const KeywordRow kKeywordRows[] = {
    {"signin", R"({"cookie":"demo-cookie-7f3a9c"})", 0x0, "Msg_Authentication.SigninRequest",
     R"({"state":true,"code":0})"},
    {"sendmsg", R"({"from_name":"林晓雨","to_id":"10003","body":{"b":"你好"}})", 0x1000101, "msg.chat.SendRequest",
     R"({"state":true,"code":0,"data":{"mid":"1767000000001","time":1767000001}})"},
    {"typing", R"({"tid":"10002","state":1})", 0x1000102, "msg.chat.TypingRequest", kUntyped},
    {"receive_attachments", R"({"mid":"m1","from_id":"10002","pick_code":["p1","p2"],"target":"U_0"})", 0x1000103,
     "msg.chat.ReceiveAttachmentsRequest", kTyped},
    {"get_pic_url", R"({"hash":["h1"],"gif":1})", 0x1000104, "msg.chat.GetPicUrlRequest", kTyped},
    {"list_history", R"({"type":1,"to_id":"10002","start":-1,"limit":1})", 0x1000201,
     "msg.chat_history.ListRequest",
     R"({"state":true,"code":0,"data":{"count":2,"start":-1,"limit":1,"data":[{"mid":"1766990000001",
        "from_id":10002,"to_id":"10001","from_type":1,"send_time":1766990000,"friend_read":0,
        "body":{"b":"明天几点出发？"}}]}})"},
    {"set_read", R"({"type":1,"to_id":"10002","mid":"1766990000001"})", 0x1000202,
     "msg.chat_history.SetReadRequest", kUntyped},
    {"delete_history", R"({"type":1,"to_id":"10002","mid":"1766989000001","clean":0})", 0x1000203,
     "msg.chat_history.DeleteRequest", kUntyped},
    {"take_back", R"({"to_id":"10002","mid":"1766989000001"})", 0x1000204, "msg.chat_history.TakeBackRequest",
     kUntyped},
    {"clean_friend_history", R"({"to_id":"10003"})", 0x1000205, "msg.chat_history.CleanFriendHistoryRequest",
     kUntyped},
    {"batch_range_history", R"({"contacts":[{"contact_id":"10002","start_mid":"1","end_mid":"9"}],"limit":20})",
     0x1000206, "msg.chat_history.BatchRangeRequest", kTyped},
    {"search_history", R"({"keyword":"出发","to_id":"10002","start":0,"limit":10})", 0x1000207,
     "msg.chat_history.SearchRequest", kTyped},
    {"add_contact", R"({"to_id":["10005"]})", 0x1000302, "msg.contacts.AddRequest", kUntyped},
    {"del_contact", R"({"to_id":["10005"]})", 0x1000303, "msg.contacts.DeleteRequest", kUntyped},
    {"get_status", R"({"to_id":["10002","10003"]})", 0x1000304, "msg.contacts.GetStatusRequest",
     R"({"state":true,"code":0,"data":{"list":[{"user_id":10002,"status":1},{"user_id":10003,"status":0}]}})"},
    {"united_contact_list", "{}", -1, nullptr, nullptr},
    {"list_notice", R"({"start":0,"limit":20,"set_read":0,"type":"friend"})", 0x1000401, "msg.notice.ListRequest",
     kTyped},
    {"deal_notice", R"({"id":5,"result":1,"payload":{"reply":"好","group_id":1}})", 0x1000402,
     "msg.notice.DealRequest", kUntyped},
    {"delete_notice", R"({"type":"friend","id":5,"clean":0})", 0x1000403, "msg.notice.DeleteRequest", kUntyped},
    {"deal_all_friend", R"({"result":1})", -1, nullptr, nullptr},
    {"roundtable_create", R"({"name":"新群","members":[10002,10003]})", 0x1000501, "msg.round_table.CreateRequest",
     kTyped},
    {"roundtable_dismiss", R"({"tid":"T500009"})", 0x1000502, "msg.round_table.DismissRequest", kUntyped},
    {"roundtable_quit", R"({"tid":"T500009"})", 0x1000503, "msg.round_table.QuitRequest", kUntyped},
    {"roundtable_list", "{}", -1, nullptr, nullptr},
    {"roundtable_info", R"({"tid":"T500002"})", 0x1000505, "msg.round_table.InfoRequest",
     R"({"state":true,"code":0,"data":{"tid":"T500002","show_id":500002,"name":"项目组",
        "face_l":"https://face.example.com/T500002.png","create_time":1766500000,"creater":10004,
        "member_limit":500,"show_nick_name":0,"voice":1,"members_info":[
        {"user_id":10004,"nick_name":"李建国","is_creater":2},{"user_id":10001,"nick_name":"林晓雨","is_creater":1},
        {"user_id":10005,"nick_name":"陈静","is_creater":1}]}})"},
    {"roundtable_setting", R"({"tid":"T500001","voice":1,"name":"周日徒步"})", 0x1000506,
     "msg.round_table.SettingRequest", kTyped},
    {"roundtable_update_members", R"({"tid":"T500001","add_members":[10003],"remove_members":[20001]})",
     0x1000507, "msg.round_table.UpdateMembersRequest", kTyped},
    {"roundtable_update_memberinfo", R"({"tid":"T500001","member_id":10001,"nick_name":"小雨"})", 0x1000508,
     "msg.round_table.UpdateMemberInfoRequest", kUntyped},
    {"fix_contact", R"({"to_id":"10002","setting":"1"})", 0x1000601, "msg.user.FixContactRequest", kUntyped},
    {"set_im_notify", R"({"to_id":"T500002","setting":"0"})", 0x1000602, "msg.user.SetIMNotifyRequest", kUntyped},
    {"set_voice_listened", R"({"type":1,"tid":"10002","mid":"m1","voice_id":"v1"})", 0x1000701,
     "msg.voice.SetListenedRequest", kUntyped},
    {"nearby", R"({"ip":"127.0.0.1","start":0,"limit":10,"gender":0,"latitude":30.25,"longitude":120.5})",
     0x2000203, "my.myfriend.NearbyRequest", kTyped},
    {"add_friend", R"({"friend_id":20001,"group_id":1,"reason":"你好","answer":"answer-3c8f"})", 0x2000205,
     "my.myfriend.AddFriendRequest", kTyped},
    {"remove_friend", R"({"friend_id":10003})", 0x2000206, "my.myfriend.RemoveFriendRequest", kUntyped},
    {"update_remark", R"({"friend_id":10002,"remark":"芳","desc":"老同学"})", 0x2000207,
     "my.myfriend.UpdateRemarkRequest", kUntyped},
    {"edit_group", R"({"group_id":3,"group_name":"亲人"})", 0x2000208, "my.myfriend.EditGroupRequest", kTyped},
    {"search_user", R"({"query_condition":"赵","start":0})", 0x2000209, "my.myfriend.SearchUsersRequest", kTyped},
    {"get_friend", R"({"friend_id":10004})", 0x200020f, "my.myfriend.GetFriendRequest",
     R"({"state":true,"code":0,"data":{"user_id":10004,"group_id":2,"user_name":"李建国",
        "face_l":"https://face.example.com/10004.png","gender":1,"age":45,"location":"杭州"}})"},
    {"add_black", R"({"friend_id":20001})", 0x2000210, "my.myfriend.AddBlackRequest", kUntyped},
    {"move_group", R"({"friend_id":10005,"group_id":1})", 0x2000211, "my.myfriend.MoveGroupRequest", kUntyped},
    {"group_list", "{}", -1, nullptr, nullptr},
    {"friend_list", R"({"group_id":1})", -1, nullptr, nullptr},
    {"del_group", R"({"group_id":9})", 0x2000214, "my.myfriend.DelGroupRequest", kUntyped},
    {"get_user_info", R"({"user_id":20001})", 0x2000101, "my.user.GetUserInfoRequest",
     R"({"state":true,"code":0,"data":{"user_id":20001,"user_name":"赵明",
        "user_face":"https://face.example.com/20001.png","gender":1,"hometown":"成都","introduce":"刚认识",
        "is_vip":false}})"},
    {"get_user_face", R"({"uids":"10002,20001"})", 0x2000102, "my.user.GetUserFaceRequest", kTyped},
    {"get_user_setting", R"({"friend_id":10002})", 0x2000103, "my.user.GetUserSettingRequest", kTyped},
    {"set_user_setting", R"({"question":"question-9a1b","answer":"answer-77e2","pub_friend":1})", 0x2000104,
     "my.user.SetUserSettingRequest", nullptr},
    {"get_user", R"({"account":"zhaoming"})", 0x2000106, "my.user.GetUserRequest", kTyped},
    {"set_user_info", R"({"user_name":"林晓雨","gender":2,"introduce":"爱徒步"})", 0x2000107,
     "my.user.SetUserInfoRequest", nullptr},
    // Sign-out reads no parameter and sends no data; the user stays signed in.
    {"get_self_user_info", "{}", -1, nullptr, nullptr},
    {"search_local_by_keyword", R"({"keyword":"wf"})", -1, nullptr, R"({"count":0,"data":null})"},
    {"signout", "not JSON at all", 0x1, nullptr, kUntyped},
    {"get_status", R"({"to_id":["10004"]})", 0x1000304, "msg.contacts.GetStatusRequest",
     R"({"state":true,"code":0,"data":{"list":[{"user_id":10004,"status":1}]}})"},
};

TEST_F(E2eTest, EveryKeywordOnce) {
  auto host = StartHost();
  host->Send(Info());
  // The pool knows the message types whose generated code is linked into this test, and finds them
  // by the names in the table.
  const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
  // Messages made by a dynamic factory must not outlive it. It is declared outside the loop, so it
  // is destroyed after the messages of every row.
  google::protobuf::DynamicMessageFactory factory(pool);
  // The row number makes the callback unique, which get_status needs because it appears twice. It
  // also gives each call its own pair of cookies, n and -n, so an answer handed to the wrong call
  // would be noticed.
  int n = 0;
  for (const KeywordRow& row : kKeywordRows) {
    ++n;
    SCOPED_TRACE(std::string(row.keyword) + " " + row.call_param);
    const std::string callback = "cb-" + std::string(row.keyword) + "-" + std::to_string(n);
    // Taken before the call is sent. One call may add at most one request, so the later checks
    // compare with this count or with one more.
    const size_t before = server_->Requests().size();
    host->Send(Call(row.keyword, row.call_param, callback, n, -n));

    if (row.key >= 0) {
      ASSERT_TRUE(server_->WaitForRequests(before + 1, kWait));
      // The last request is this row's, because the rows run one at a time and nothing else in
      // this host sends commands.
      const Received seen = server_->Requests().back();
      EXPECT_EQ(seen.request.cmd_key(), row.key);
      EXPECT_EQ(seen.request.ver(), 4.1f);
      EXPECT_EQ(seen.request.fc(), 5);
      if (!row.request) {
        // A command without a request must leave the data field unset. That is not the same as an
        // empty message, which would be present with no bytes.
        EXPECT_FALSE(seen.request.has_data());
      } else {
        const google::protobuf::Descriptor* type = pool->FindMessageTypeByName(row.request);
        ASSERT_NE(type, nullptr) << row.request;
        std::unique_ptr<google::protobuf::Message> expected(factory.GetPrototype(type)->New());
        std::unique_ptr<google::protobuf::Message> got(factory.GetPrototype(type)->New());
        // By default this conversion refuses a member the message doesn't have, so a misspelt name
        // in the table fails here and isn't skipped in silence.
        ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(row.call_param, expected.get()).ok());
        EXPECT_TRUE(seen.request.has_data());
        ASSERT_TRUE(got->ParseFromString(seen.request.data()));
        // Compares fields and not bytes, so the order in which the library wrote them plays no
        // part. The JSON parser also takes a number written as text, which the table may use for
        // an id.
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*expected, *got))
            << got->ShortDebugString() << " vs " << expected->ShortDebugString();
      }
    }
    if (row.answer) {
      Json::Value line;
      ASSERT_TRUE(host->WaitFor(ResultFor(callback), kWait, &line));
      EXPECT_EQ(line["cookie1"], n);
      EXPECT_EQ(line["cookie2"], -n);
      // Both sides are parsed before they are compared, so line breaks and member order in the
      // table are free. The tests against the golden lines are stricter and compare the text
      // itself.
      EXPECT_EQ(ParseJson(line["json"].asString()), ParseJson(row.answer)) << line["json"].asString();
      // This is the local search: it answers with a count of 0 while nothing is loaded, and must
      // not ask the server.
      if (row.key < 0) {
        EXPECT_EQ(server_->Requests().size(), before);
      }
      continue;
    }
    // No answer: once the command's result is handed back (or nothing was
    // sent), nothing has come for it.
    if (row.key >= 0) {
      // Reached by the two commands that are sent but give no JSON. Without this wait the check
      // for a missing result could run before the server had answered, and pass too early.
      ASSERT_TRUE(host->WaitFor(Event(0), kWait));
    }
    const std::vector<Json::Value> lines = host->Sync();
    EXPECT_FALSE(AnyResultFor(lines, callback));
    // A local keyword leaves the count as it was even though its data is missing: the query alone
    // doesn't start a download.
    EXPECT_EQ(server_->Requests().size(), before + (row.key >= 0 ? 1 : 0));
  }
  // These texts went out in add_friend and set_user_setting, so the library did handle them, and
  // the search for them in the log is a real test.
  Finish(host.get(), {"answer-3c8f", "answer-77e2", "question-9a1b"});
}

TEST_F(E2eTest, PrepareDataBeforeAndAfterSignin) {
  // Both rounds use the same server, each with a new host process, and its records are cleared in
  // between so that the indices and counts below start from zero again.
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "before sign-in" : "after sign-in");
    server_->ClearRecords();
    auto host = StartHost();
    host->Send(Info());
    if (before) {
      host->Send("prepare");
      host->Sync();
      // Without a sign-in the request for data sends nothing, but it isn't lost: in this round no
      // second one is made until the group list has been asked for.
      EXPECT_TRUE(server_->Requests().empty());
    }
    SignIn(host.get());
    // In this round the sign-in alone doesn't start the download; the request for data comes after
    // it.
    if (!before) host->Send("prepare");
    // The own profile, then the group list, which starts the first download.
    ASSERT_TRUE(server_->WaitFor(
        [](const std::vector<Received>& frames) { return !WithKey(frames, zl_peer::kKeyGroupList).empty(); },
        kWait));
    // Asked again in the middle of the download. The count of group list requests below shows that
    // this doesn't start a second one.
    host->Send("prepare");
    host->Sync();
    const std::vector<Received> requests = server_->Requests();
    // At least three, not exactly three, because the download may already have gone further. The
    // check also guards the fixed indices that follow.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].request.cmd_key(), zl_peer::kKeySignin);
    EXPECT_EQ(requests[1].request.cmd_key(), zl_peer::kKeyGetUserInfo);
    my::user::GetUserInfoRequest own;
    ASSERT_TRUE(own.ParseFromString(requests[1].request.data()));
    // The first profile asked for is the user's own, under the id given by Info.
    EXPECT_EQ(own.user_id(), 10001);
    EXPECT_EQ(requests[2].request.cmd_key(), zl_peer::kKeyGroupList);
    EXPECT_FALSE(requests[2].request.has_data());
    // Downloaded once, however often asked.
    EXPECT_EQ(WithKey(requests, zl_peer::kKeyGroupList).size(), 1u);
    // The first download's commands give the host no JSON.
    for (const Json::Value& line : host->lines()) {
      // The sign-in is the only call with a callback here, so its result is the only JSON the host
      // may have received.
      if (ResultFor("signin")(line)) continue;
      EXPECT_NE(line["slot"].asString(), "OnJsonResult") << line;
    }
    Finish(host.get());
  }
}

// The answers of the world after the first download, as the library
// writes them: compact, members in byte order, Chinese as raw UTF-8.
const struct {
  // Each keyword is asked with an empty object, so the friend list comes without a filter: all 5
  // friends, which are the 2, 2 and 1 of the three groups.
  const char* keyword;
  // The exact text of the answer without its closing line break, which the tests add. The raw
  // strings next to each other are joined by the compiler, so a break between two pieces puts
  // nothing into the text.
  const char* golden;
} kFirstDownloadGoldens[] = {
    {"get_self_user_info",
     R"({"email":"xiaoyu@example.com","face_s":"https://face.example.com/10001.png","gender":2,"is_vip":true,)"
     R"("location":"杭州","nick_name":"","user_id":"10001","user_name":"林晓雨"})"},
    {"group_list",
     R"({"1":{"group_id":1,"group_name":"同学","total":2},"2":{"group_id":2,"group_name":"同事","total":2},)"
     R"("3":{"group_id":3,"group_name":"家人","total":1}})"},
    {"friend_list",
     R"({"code":0,"count":5,"friends":[)"
     R"({"email":"wangfang@example.com","face_s":"https://face.example.com/10002.png","gender":2,"group_id":1,)"
     R"("group_name":"同学","is_vip":true,"location":"上海","nick_name":"芳芳","sign":"","user_id":"10002",)"
     R"("user_name":"王芳"},)"
     R"({"email":"","face_s":"https://face.example.com/10003.png","gender":1,"group_id":1,"group_name":"同学",)"
     R"("is_vip":false,"location":"北京","nick_name":"","sign":"","user_id":"10003","user_name":"张伟"},)"
     R"({"email":"","face_s":"https://face.example.com/10004.png","gender":1,"group_id":2,"group_name":"同事",)"
     R"("is_vip":false,"location":"杭州","nick_name":"","sign":"","user_id":"10004","user_name":"李建国"},)"
     R"({"email":"","face_s":"https://face.example.com/10005.png","gender":2,"group_id":2,"group_name":"同事",)"
     R"("is_vip":false,"location":"杭州","nick_name":"","sign":"","user_id":"10005","user_name":"陈静"},)"
     R"({"email":"","face_s":"https://face.example.com/10006.png","gender":1,"group_id":3,"group_name":"家人",)"
     R"("is_vip":false,"location":"杭州","nick_name":"哥哥","sign":"","user_id":"10006","user_name":"林海峰"}],)"
     R"("index":"","message":"","nav":"friend","state":true,"total":5,"vip":false})"},
    {"roundtable_list",
     R"({"code":0,"data":{"data":[)"
     R"({"create_time":1766000000,"creater":"10001","face_l":"https://face.example.com/T500001.png",)"
     R"("member_limit":200,"name":"周末徒步","show_id":"500001","show_nick_name":1,"tid":"T500001","voice":0},)"
     R"({"create_time":1766500000,"creater":"10004","face_l":"https://face.example.com/T500002.png",)"
     R"("member_limit":500,"name":"项目组","show_id":"500002","show_nick_name":0,"tid":"T500002","voice":1}]},)"
     R"("message":"","q_sign":"q_sign","state":true,"stime":0})"},
    // The pinned round table first, then by unread count.
    {"united_contact_list",
     R"({"code":0,"data":{"count":3,"list":[)"
     R"({"at":0,"body":"路线发群里了","contact_id":"T500001","face_l":"https://face.example.com/T500001.png",)"
     R"("fix_contacts":1,"from_id":0,"im_notify":1,"name":"周末徒步","send_time":1766980000,"tid":"T500001",)"
     R"("type":2,"unread":1},)"
     R"({"body":"明天几点出发？","contact_id":"10002","face_l":"https://face.example.com/10002.png",)"
     R"("fix_contacts":0,"friend_id":0,"friend_name":"芳芳","friend_remark":"芳芳","from_id":0,"im_notify":1,)"
     R"("is_vip":true,"send_time":1766990000,"type":1,"unread":2},)"
     R"({"body":"你好，我是赵明","contact_id":"20001","face_l":"https://face.example.com/20001.png",)"
     R"("fix_contacts":0,"friend_id":0,"friend_name":"赵明","friend_remark":"","from_id":0,"im_notify":1,)"
     R"("is_vip":false,"send_time":1766970000,"type":1,"unread":0}]},"message":"","state":1})"},
};

TEST_F(E2eTest, FirstDownloadAnswersEqualTheGoldenLines) {
  auto host = StartHost();
  host->Send(Info());
  // Asked before anything is loaded: each waits for its data.
  int n = 0;
  // All five are sent before the sign-in. They outlive both the sign-in and the download and are
  // answered when their data arrives, so a host may ask as soon as it starts.
  for (const auto& g : kFirstDownloadGoldens) host->Send(Call(g.keyword, "{}", std::string("early-") + g.keyword, ++n));
  SignIn(host.get());
  host->Send("prepare");
  for (const auto& g : kFirstDownloadGoldens) {
    SCOPED_TRACE(g.keyword);
    Json::Value line;
    ASSERT_TRUE(host->WaitFor(ResultFor(std::string("early-") + g.keyword), kWait, &line));
    // Compared as text, so a changed member order, a space or an escaped Chinese character fails
    // here even if the JSON means the same.
    EXPECT_EQ(line["json"].asString(), std::string(g.golden) + "\n");
  }
  // Asked again: answered at once, the same lines.
  for (const auto& g : kFirstDownloadGoldens) {
    SCOPED_TRACE(g.keyword);
    host->Send(Call(g.keyword, "{}", std::string("late-") + g.keyword, ++n));
    Json::Value line;
    ASSERT_TRUE(host->WaitFor(ResultFor(std::string("late-") + g.keyword), kWait, &line));
    EXPECT_EQ(line["json"].asString(), std::string(g.golden) + "\n");
  }
  int faces = 0;
  for (const Json::Value& line : host->Sync()) {
    if (line["slot"].asString() != "OnOwnFaceChanged") continue;
    ++faces;
    EXPECT_EQ(line["face"], "https://face.example.com/10001.png");
  }
  // The face is reported once, when the own profile arrives. Reading the profile again from the
  // store, as the late queries do, reports nothing.
  EXPECT_EQ(faces, 1);

  // The chain as the server saw it: one page of friends, the round tables,
  // the recent contacts at ver 5.5, and the profile of the one contact who
  // is no friend.
  const std::vector<Received> requests = server_->Requests();
  const struct {
    // The rows stand in the order of sending, and the index joins each to the request it
    // describes. The key for user info appears twice, first for the user and then for contact
    // 20001.
    int32_t key;
    float ver;
    // Where this is null, only the key and the version of the frame are compared.
    const char* request;  // the typed request as text format; null: no data
  } kChain[] = {
      {zl_peer::kKeySignin, 4.1f, nullptr},
      {zl_peer::kKeyGetUserInfo, 4.1f, "user_id: 10001"},
      {zl_peer::kKeyGroupList, 4.1f, nullptr},
      {zl_peer::kKeyFriendList, 4.1f, "start: 0 limit: 100"},
      {zl_peer::kKeyRoundtableList, 4.1f, "member: 1"},
      {zl_peer::kKeyUnitedContactList, 5.5f, "limit: 52 start: 0 combine: 3"},
      {zl_peer::kKeyGetUserInfo, 4.1f, "user_id: 20001"},
  };
  // An exact count: the ten queries of the host added nothing to the seven requests of the chain.
  // It also keeps the loop below inside the list.
  ASSERT_EQ(requests.size(), std::size(kChain));
  for (size_t i = 0; i < std::size(kChain); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].request.cmd_key(), kChain[i].key);
    EXPECT_EQ(requests[i].request.ver(), kChain[i].ver);
    if (!kChain[i].request) continue;
    // The type is chosen by key, and a key not named here falls through to the contact list's
    // request. A new row with a typed request of another key needs its own branch.
    const google::protobuf::Descriptor* type =
        kChain[i].key == zl_peer::kKeyGetUserInfo      ? my::user::GetUserInfoRequest::descriptor()
        : kChain[i].key == zl_peer::kKeyFriendList     ? my::myfriend::FriendListRequest::descriptor()
        : kChain[i].key == zl_peer::kKeyRoundtableList ? msg::round_table::ListRequest::descriptor()
                                                       : msg::contacts::UnitedListRequest::descriptor();
    google::protobuf::DynamicMessageFactory factory;
    std::unique_ptr<google::protobuf::Message> got(factory.GetPrototype(type)->New());
    ASSERT_TRUE(got->ParseFromString(requests[i].request.data()));
    // This text form writes the fields on one line in the order of their field numbers, and the
    // table has to spell them in the same way.
    EXPECT_EQ(got->ShortDebugString(), kChain[i].request);
  }
  Finish(host.get());
}

// After the first download the local-first keywords are answered from the
// store, without a request; the history is cached by its first page.
TEST_F(E2eTest, LocalAnswersAfterTheFirstDownload) {
  auto host = StartHost();
  // Without the download and the cached history page the queries below would go to the server, so
  // a failure here must end the test.
  ASSERT_NO_FATAL_FAILURE(SignInAndLoad(host.get(), true));
  // The baseline for the whole table: it is compared once, after all queries and a Sync.
  const size_t before = server_->Requests().size();

  const struct {
    const char* keyword;
    // The same parameters would also be valid for the server. get_friend for 10004, for instance,
    // is sent as a request in EveryKeywordOnce, where nothing is loaded.
    const char* call_param;
    // The stored answer is not a copy of the server's: list_history gives body as JSON inside a
    // string, oldest message first. In the friend list a filter lowers count but not total: "chen"
    // in group 2 finds 1 friend, while total stays 5.
    const char* golden;
  } kLocal[] = {
      {"get_friend", R"({"friend_id":10004})",
       R"({"code":0,"data":{"age":45,"birthday":"","desc":"","email":"","face_l":"https://face.example.com/10004.png",)"
       R"("gender":1,"group_id":2,"introduce":"","is_forever":0,"is_global_vip":0,"is_liang":0,"is_vip":0,)"
       R"("location":"杭州","mobile":"","nick_name":"","star":"","user_id":10004,"user_name":"李建国"},)"
       R"("message":"","state":true})"},
      {"get_user_info", R"({"user_id":20001})",
       R"({"code":0,"data":{"birthday":"","desc":"","email":"","gender":1,"introduce":"刚认识","is_forever":0,)"
       R"("is_friend":false,"is_global_vip":0,"is_liang":false,"is_vip":false,"mobile":"","name":"赵明",)"
       R"("remark":"","star":"","user_face":"https://face.example.com/20001.png","user_id":20001,"user_name":"赵明"},)"
       R"("message":"","state":true})"},
      {"roundtable_info", R"({"tid":"T500001"})",
       R"({"code":0,"data":{"create_time":1766000000,"creater":10001,"face_l":"https://face.example.com/T500001.png",)"
       R"("member_limit":200,"members_info":[{"is_creater":1,"nick_name":"林晓雨","user_id":10001},)"
       R"({"is_creater":0,"nick_name":"王芳","user_id":10002},{"is_creater":0,"nick_name":"赵明","user_id":20001}],)"
       R"("name":"周末徒步","show_id":500001,"show_nick_name":1,"tid":"T500001","voice":0},"message":"","state":true})"},
      // Pinyin: the initials of 王芳, the syllables of 周末徒步.
      {"search_local_by_keyword", R"({"keyword":"wf"})",
       R"({"count":1,"data":[{"face":"https://face.example.com/10002.png","id":"10002","name":"芳芳"}]})"},
      {"search_local_by_keyword", R"({"keyword":"zhou"})",
       R"({"count":1,"data":[{"face":"https://face.example.com/T500001.png","id":"T500001","name":"周末徒步"}]})"},
      {"friend_list", R"({"group_id":2,"keyword":"chen"})",
       R"({"code":0,"count":1,"friends":[{"email":"","face_s":"https://face.example.com/10005.png","gender":2,)"
       R"("group_id":2,"group_name":"同事","is_vip":false,"location":"杭州","nick_name":"","sign":"","user_id":"10005",)"
       R"("user_name":"陈静"}],"group_id":2,"index":"","keyword":"chen","message":"","nav":"friend","state":true,)"
       R"("total":5,"vip":false})"},
      {"list_history", R"({"type":1,"to_id":"10002","start":-1,"limit":20})",
       R"({"code":0,"data":{"count":2,"data":[{"body":"{\"b\":\"周六去爬山吧\"}","friend_read":1,"from_id":10001,)"
       R"("from_type":1,"mid":"1766989000001","read_count":0,"read_time":0,"send_time":1766989000,"to_id":"10002"},)"
       R"({"body":"{\"b\":\"明天几点出发？\"}","friend_read":0,"from_id":10002,"from_type":1,"mid":"1766990000001",)"
       R"("read_count":0,"read_time":0,"send_time":1766990000,"to_id":"10001"}],"limit":20,"start":0},)"
       R"("message":"","state":true})"},
  };
  int n = 0;
  for (const auto& l : kLocal) {
    SCOPED_TRACE(std::string(l.keyword) + " " + l.call_param);
    // The number keeps the callbacks apart, since the local search is asked twice with different
    // words.
    const std::string callback = "local-" + std::to_string(++n);
    host->Send(Call(l.keyword, l.call_param, callback, n, 0));
    Json::Value line;
    ASSERT_TRUE(host->WaitFor(ResultFor(callback), kWait, &line));
    EXPECT_EQ(line["json"].asString(), std::string(l.golden) + "\n");
  }
  host->Sync();
  // Compared after the Sync, when the host has worked through all the queries. One request from
  // any row would fail this.
  EXPECT_EQ(server_->Requests().size(), before);
  Finish(host.get());
}

// A pushed notice: what the server sends, what the host sees (every slot
// but the command events, in order), the alert where one is due, the
// command it makes the library send, and a later local answer it changes.
struct PushRow {
  const char* name;
  // The number sent with the pushed bytes. It comes back to the host as mt in the notice's JSON.
  int32_t mt;
  const char* message;  // the notice message's full name
  std::string text;     // in protobuf text format
  // The full list in order, so an extra slot fails as well as a missing one.
  std::vector<std::string> slots;
  const char* alert;    // "type|id|title|content|face"; null: none
  int32_t follow_up;    // the key of a command the notice sends; 0: none
  // Null when the row has nothing to ask afterwards; the parameter is then null too and isn't
  // read.
  const char* later_keyword;
  const char* later_param;
  // May be empty even though a later query is made: the row "messages read" only cares that its
  // query reaches the server.
  std::function<void(const Json::Value& answer)> later;
};

constexpr int32_t kChat = 0x03000000;
// One notice type for many kinds. The kind is the number t inside the message, and its details are
// JSON in the payload.
constexpr int32_t kExtension = 0x03000106;

// The recent contact of an id in a united_contact_list answer.
Json::Value Contact(const Json::Value& answer, const std::string& id) {
  for (const Json::Value& c : answer["data"]["list"]) {
    if (c["contact_id"].asString() == id) return c;
  }
  // A contact that isn't in the list gives a null value, and so does each member read from it. The
  // row for a chat to oneself uses this to show that no contact was made.
  return Json::Value();
}

bool HasMember(const Json::Value& table, int user_id) {
  for (const Json::Value& m : table["data"]["members_info"]) {
    if (m["user_id"].asInt() == user_id) return true;
  }
  // Also false when the answer has no member list at all. The row for removed members therefore
  // also checks that 10002 is still there.
  return false;
}

const std::vector<std::string> kNoticeOnly = {"OnNotice"};
// A chat reports the notice first and then the alert and the unread total. For the other items,
// below, the notice comes last, so the two lists hold the same slots but can't replace each other.
const std::vector<std::string> kChatSlots = {"OnNotice", "OnMessageAlert", "OnUnreadTotal"};
const std::vector<std::string> kItemSlots = {"OnMessageAlert", "OnUnreadTotal", "OnNotice"};
// For changes that only lower or clear a count: the total is reported, but nothing new has come
// in, so there is no alert.
const std::vector<std::string> kRemovedSlots = {"OnUnreadTotal", "OnNotice"};

std::string Extension(int t, const std::string& payload) {
  // Writes the message in protobuf text format, where the payload is a quoted string. Its quotes
  // and backslashes each get a backslash: {"x":1} becomes {\"x\":1}. Chinese text passes as it is.
  // A line break in a payload is not escaped and would break the string, so payloads have to be on
  // one line.
  std::string text = "t: " + std::to_string(t) + " payload: \"";
  for (char c : payload) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + "\"";
}

TEST_F(E2eTest, PushesOfEveryNoticeTypeAndExtensionKind) {
  auto host = StartHost();
  // The history is loaded as well, because the last row can only show that a conversation leaves
  // the cache if it was in there.
  ASSERT_NO_FATAL_FAILURE(SignInAndLoad(host.get(), true));

  const std::string system = Extension(52, R"({"message":"系统维护通知","send_time":1767000300,"t":52})");
  const std::string verify = Extension(1, R"({"from_id":20001,"from_name":"赵明","message":"加个好友","notice_id":7,"t":1})");
  const std::string community = Extension(24, R"({"message":"社区有新帖","subject":"周末活动","from_id":10004})");
  const std::string affairs = Extension(801001, R"({"message":"请审批报销","user_id":10004,"subject":"报销"})");
  // The rows share one host and build on each other, so moving one can change the numbers of those
  // after it. The unread count of 10002, for example, is 2 after the download, 3 after the first
  // row, and 0 once it is read on another device. In the same way N52 has to get its 1 before the
  // row "notice count 0" clears it.
  const PushRow kRows[] = {
      {"chat from a friend", kChat, "im.chat.Chat",
       R"(from_id: "10002" from_name: "王芳" from_time: 1767000100000 from_client: 1 to_id: "10001" to_type: 1 )"
       R"(mid: "1767000100001" message { b: "到了吗" })",
       kChatSlots, "0|10002|芳芳|到了吗|https://face.example.com/10002.png", 0, "united_contact_list", "{}",
       [](const Json::Value& a) {
         EXPECT_EQ(Contact(a, "10002")["body"], "到了吗");
         // Two messages were unread after the first download, and this one makes three.
         EXPECT_EQ(Contact(a, "10002")["unread"], 3);
       }},
      {"round-table chat", kChat, "im.chat.Chat",
       R"(from_id: "10004" from_name: "李建国" from_time: 1767000110000 from_client: 1 to_id: "T500002" to_type: 2 )"
       R"(mid: "1767000110001" message { b: "明天开会" })",
       kChatSlots, "1|T500002|项目组|明天开会|https://face.example.com/T500002.png", 0, "united_contact_list", "{}",
       [](const Json::Value& a) { EXPECT_EQ(Contact(a, "T500002")["unread"], 1); }},
      {"chat from another device of the user", kChat, "im.chat.Chat",
       R"(from_id: "10001" from_name: "林晓雨" from_time: 1767000120000 to_id: "10005" to_type: 1 )"
       R"(mid: "1767000120001" message { b: "我到了" })",
       kNoticeOnly, nullptr, 0, "united_contact_list", "{}",
       [](const Json::Value& a) {
         // 10005 wasn't among the recent contacts before. A message the user sent from elsewhere
         // puts the receiver into the list with its text, but it counts as read and gives no
         // alert.
         EXPECT_EQ(Contact(a, "10005")["body"], "我到了");
         EXPECT_EQ(Contact(a, "10005")["unread"], 0);
       }},
      {"chat to oneself", kChat, "im.chat.Chat",
       R"(from_id: "10003" from_time: 1767000130000 to_id: "10003" to_type: 1 mid: "1767000130001" message { b: "备忘" })",
       kNoticeOnly, nullptr, 0, "united_contact_list", "{}",
       [](const Json::Value& a) { EXPECT_TRUE(Contact(a, "10003").isNull()); }},
      {"friends added", 0x03000100, "im.notice.AddFriend", "friends: 20001", kNoticeOnly, nullptr,
       zl_peer::kKeyGetFriend, nullptr, nullptr, nullptr},
      {"friends removed", 0x03000101, "im.notice.DelFriend", "friends: 10003", kNoticeOnly, nullptr, 0, "friend_list",
       "{}",
       [](const Json::Value& a) {
         // Five friends less 10003. Without a filter both numbers fall together.
         EXPECT_EQ(a["count"], 4);
         EXPECT_EQ(a["total"], 4);
         for (const Json::Value& f : a["friends"]) EXPECT_NE(f["user_id"], "10003");
       }},
      {"a friend's status", 0x03000102, "im.notice.FriendStatus", "uid: 10004 status: 0 client: 1", kNoticeOnly,
       nullptr, 0, nullptr, nullptr, nullptr},
      {"members added", 0x03000103, "im.notice.GroupAddMember", R"(gid: "T500002" friends: 10006)", kNoticeOnly,
       nullptr, 0, "roundtable_info", R"({"tid":"T500002"})",
       [](const Json::Value& a) { EXPECT_TRUE(HasMember(a, 10006)); }},
      {"members added to an unknown round table", 0x03000103, "im.notice.GroupAddMember",
       R"(gid: "T500009" friends: 10002)", kNoticeOnly, nullptr, zl_peer::kKeyRoundtableInfo, nullptr, nullptr,
       nullptr},
      {"members removed", 0x03000104, "im.notice.GroupDelMember", R"(gid: "T500001" friends: 20001)", kNoticeOnly,
       nullptr, 0, "roundtable_info", R"({"tid":"T500001"})",
       [](const Json::Value& a) {
         // Only the named member goes; the others stay, which the next line checks for one of
         // them.
         EXPECT_FALSE(HasMember(a, 20001));
         EXPECT_TRUE(HasMember(a, 10002));
       }},
      {"members' status", 0x03000105, "im.notice.GroupMemberStatus",
       R"(gid: "T500001" status: 1 client: 1 friends: 10002)", kNoticeOnly, nullptr, 0, nullptr, nullptr, nullptr},
      {"a friend read", 0x03000107, "im.notice.FriendReadedMsg", R"(mid: "1766989000001" fid: 10002 time: 1767000140)",
       kNoticeOnly, nullptr, 0, nullptr, nullptr, nullptr},
      {"read on another device", 0x03000108, "im.notice.IReadedMsg", R"(fid: "10002")", kRemovedSlots, nullptr, 0,
       "united_contact_list", "{}", [](const Json::Value& a) { EXPECT_EQ(Contact(a, "10002")["unread"], 0); }},
      {"a member read", 0x03000109, "im.notice.GroupMemberReadedMsg",
       R"(tid: "T500001" fid: 10002 mid: "1766980000001" time: 1767000150 read_count: 2)", kNoticeOnly, nullptr, 0,
       nullptr, nullptr, nullptr},
      {"typing", 0x0300010a, "im.notice.Typing", R"(fid: "10002" st: 1)", kNoticeOnly, nullptr, 0, nullptr, nullptr,
       nullptr},
      {"system notice", kExtension, "im.notice.Extension", system, kItemSlots,
       "3||系统通知|系统维护通知|", 0, "united_contact_list", "{}",
       [](const Json::Value& a) { EXPECT_EQ(Contact(a, "N52")["unread"], 1); }},
      {"notice count 0", kExtension, "im.notice.Extension", Extension(142, R"({"sys_notice":0})"),
       kRemovedSlots, nullptr, 0, "united_contact_list", "{}",
       [](const Json::Value& a) { EXPECT_EQ(Contact(a, "N52")["unread"], 0); }},
      {"friend verification", kExtension, "im.notice.Extension", verify, kItemSlots,
       "2||好友验证|赵明请求添加你为好友  留言：加个好友|", 0, nullptr, nullptr, nullptr},
      {"community notice", kExtension, "im.notice.Extension", community, kItemSlots,
       "4||社区通知|社区有新帖:周末活动|", 0, nullptr, nullptr, nullptr},
      {"affairs notice", kExtension, "im.notice.Extension", affairs, kItemSlots, "5||事务通知|请审批报销|", 0,
       nullptr, nullptr, nullptr},
      {"community entry cleared", kExtension, "im.notice.Extension",
       Extension(501001, R"({"contact_id":"N24"})"), kRemovedSlots, nullptr, 0, nullptr, nullptr, nullptr},
      {"round-table settings", kExtension, "im.notice.Extension",
       Extension(90, R"({"tid":"500001","name":"周日徒步","member_id":10002,"is_creater":2})"), kNoticeOnly,
       nullptr, 0, "roundtable_info", R"({"tid":"T500001"})",
       [](const Json::Value& a) {
         // The payload names the table 500001, without the T, and the query asks for T500001, so
         // both forms have to lead to the same stored table.
         EXPECT_EQ(a["data"]["name"], "周日徒步");
         for (const Json::Value& m : a["data"]["members_info"]) {
           if (m["user_id"] == 10002) {
             // The notice said 2, but the store answers 1. The stored tables count one lower than
             // the server here, so a new expectation can't simply be copied from the payload.
             EXPECT_EQ(m["is_creater"], 1);
           }
         }
       }},
      {"a friend's profile", kExtension, "im.notice.Extension",
       Extension(136, R"({"friend_id":10005,"nick_name":"静静"})"), kNoticeOnly, nullptr, 0, "get_friend",
       R"({"friend_id":10005})", [](const Json::Value& a) { EXPECT_EQ(a["data"]["nick_name"], "静静"); }},
      {"the own profile", kExtension, "im.notice.Extension",
       Extension(138, R"({"user_name":"林小雨","face_l":"https://face.example.com/10001-b.png"})"),
       {"OnOwnFaceChanged", "OnNotice"}, nullptr, 0, "get_self_user_info", "{}",
       [](const Json::Value& a) {
         EXPECT_EQ(a["user_name"], "林小雨");
         // The payload's large face, face_l, also replaces the small one that the profile answer
         // shows, and the change is reported to the host before the notice itself.
         EXPECT_EQ(a["face_s"], "https://face.example.com/10001-b.png");
       }},
      {"signal", kExtension, "im.notice.Extension", Extension(149, "{}"), {"OnExtensionSignal", "OnNotice"},
       nullptr, 0, nullptr, nullptr, nullptr},
      {"a kind nothing handles", kExtension, "im.notice.Extension", Extension(7, R"({"x":1})"), kNoticeOnly,
       nullptr, 0, nullptr, nullptr, nullptr},
      // The conversation leaves the cache: the next page comes from the server.
      {"messages read", kExtension, "im.notice.Extension",
       Extension(501002, R"({"to_id":"10002","is_clean":1})"), kNoticeOnly, nullptr, zl_peer::kKeyListHistory,
       "list_history", R"({"type":1,"to_id":"10002","start":-1,"limit":20})", nullptr},
  };
  const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
  google::protobuf::DynamicMessageFactory factory(pool);
  int n = 0;
  for (const PushRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const google::protobuf::Descriptor* type = pool->FindMessageTypeByName(row.message);
    ASSERT_NE(type, nullptr);
    std::unique_ptr<google::protobuf::Message> notice(factory.GetPrototype(type)->New());
    // A wrong field name or a badly escaped payload in the table stops the test here, before
    // anything is pushed.
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(row.text, notice.get())) << row.text;
    // Counted anew for each row, because earlier rows may have sent a command of their own.
    const size_t before = server_->Requests().size();
    ASSERT_TRUE(server_->Push(row.mt, notice->SerializeAsString()));
    Json::Value event;
    // A notice also raises a command event, with the id 10000 in place of a command's key. Waiting
    // for it makes sure that the pushed frame has arrived before the lines are collected.
    ASSERT_TRUE(host->WaitFor(
        [](const Json::Value& l) { return l["slot"].asString() == "OnCommandEvent" && l["id"].asInt() == 10000; },
        kWait, &event));
    EXPECT_EQ(event["event"], 0);
    EXPECT_EQ(event["object"], true);
    std::vector<std::string> slots;
    Json::Value alert, json;
    for (const Json::Value& line : host->Sync()) {
      const std::string slot = line["slot"].asString();
      // Command events aren't part of the compared list: a row may make the library send a
      // command, and its event could come at no fixed place.
      if (slot == "OnCommandEvent") continue;
      slots.push_back(slot);
      // The alert and the notice are kept as they pass, so that their contents can be checked
      // after the order of the slots.
      if (slot == "OnMessageAlert") alert = line;
      if (slot == "OnNotice") json = ParseJson(line["json"].asString());
    }
    // For a row without an alert this is also the proof that none came, since its list doesn't
    // contain that slot.
    EXPECT_EQ(slots, row.slots);
    // The notice as JSON: its type, and the notice in place of the body.
    EXPECT_EQ(json["mt"], row.mt);
    EXPECT_TRUE(json["body"].isObject());
    if (row.alert) {
      // Joined into one text so that a row can state the alert in one string. An empty field
      // leaves nothing between its bars: the system notice gives 3||系统通知|系统维护通知| with no id and no
      // face.
      const std::string got = std::to_string(alert["type"].asInt()) + "|" + alert["id"].asString() + "|" +
                              alert["title"].asString() + "|" + alert["content"].asString() + "|" +
                              alert["face"].asString();
      EXPECT_EQ(got, row.alert);
    }
    if (row.later_keyword) {
      const std::string callback = "later-" + std::to_string(++n);
      // The notice's own lines only show what the host was told. This query shows that the store
      // changed with it, so a later answer fits the notice.
      host->Send(Call(row.later_keyword, row.later_param, callback));
      Json::Value line;
      ASSERT_TRUE(host->WaitFor(ResultFor(callback), kWait, &line));
      if (row.later) row.later(ParseJson(line["json"].asString()));
      // Takes up what the query left, so that it isn't counted among the slots of the next row.
      host->Sync();
    }
    // The one command the notice (or the query after it) sends, or none:
    // the later answer came from the store.
    if (row.follow_up) {
      // Three rows lead here: an added friend is fetched, an unknown round table is asked for, and
      // a history page that left the cache is loaded again.
      ASSERT_TRUE(server_->WaitForRequests(before + 1, kWait));
      EXPECT_EQ(server_->Requests().back().request.cmd_key(), row.follow_up);
    }
    host->Sync();
    // Exactly one more request, or none. A row without a follow-up thereby shows that its later
    // query was answered from the store.
    EXPECT_EQ(server_->Requests().size(), before + (row.follow_up ? 1 : 0));
  }
  // The chat from 10003 to 10003 is dropped with this log line, although the host still gets the
  // notice for it.
  EXPECT_NE(host->Log().find("过滤自己给自己发的消息"), std::string::npos);
  EXPECT_NE(host->Log().find("扩展通知:"), std::string::npos);
  Finish(host.get());
}

TEST_F(E2eTest, ServerCloseDropsCommandsUntilTheNextSignin) {
  auto host = StartHost();
  // The whole first download, so that none of its commands is still on
  // its way when the connection goes.
  ASSERT_NO_FATAL_FAILURE(SignInAndLoad(host.get(), false));

  ASSERT_TRUE(server_->CloseConnection());
  Json::Value closed;
  ASSERT_TRUE(host->WaitFor(Event(kClosedEvent), kWait, &closed));
  EXPECT_TRUE(closed["object"].isNull());
  // The unread items the download seeded go, and the host's badge with
  // them, inside the hand-back.
  std::vector<int> totals;
  for (const Json::Value& line : host->Sync()) {
    if (line["slot"].asString() == "OnUnreadTotal") totals.push_back(line["total"].asInt());
  }
  EXPECT_EQ(totals, std::vector<int>{0});
  const size_t before = server_->Requests().size();
  host->Send(Call("get_status", R"({"to_id":["10002"]})", "dropped"));
  EXPECT_FALSE(AnyResultFor(host->Sync(), "dropped"));
  EXPECT_EQ(server_->Requests().size(), before);

  // A new sign-in opens a new connection, and commands work again.
  SignIn(host.get(), "again");
  EXPECT_EQ(server_->accepted(), 2);
  host->Send(Call("get_status", R"({"to_id":["10002"]})", "status"));
  Json::Value line;
  ASSERT_TRUE(host->WaitFor(ResultFor("status"), kWait, &line));
  EXPECT_EQ(ParseJson(line["json"].asString())["data"]["list"][0]["status"], 1);
  // The first download is not started again.
  host->Send("prepare");
  host->Sync();
  EXPECT_EQ(WithKey(server_->Requests(), zl_peer::kKeyGroupList).size(), 1u);
  Finish(host.get());
}

TEST_F(E2eTest, BadJsonFromTheHostShowsTheBoxMaskedAndSendsNothing) {
  auto host = StartHost();
  host->Send(Info());
  SignIn(host.get());
  const size_t before = server_->Requests().size();
  // Two ways to fail: here the text breaks off and is no JSON at all, while the next call is well
  // formed but gives pub_friend a value that isn't a number.
  host->Send(Call("sendmsg", "{\"to_id\":", "cb-bad"));
  host->Send(Call("set_user_setting", R"({"question":"question-51f0","answer":"answer-a2d4","pub_friend":"x"})",
                  "cb-masked"));
  const std::vector<Json::Value> lines = host->Sync();
  // The host isn't told through its callback; the call just ends with the printed message.
  EXPECT_FALSE(AnyResultFor(lines, "cb-bad"));
  EXPECT_FALSE(AnyResultFor(lines, "cb-masked"));
  EXPECT_EQ(server_->Requests().size(), before);

  const std::string err = host->Stderr();
  const std::string log = host->Log();
  // The error output and the log must both carry the message, so each check runs on both texts.
  for (const std::string& text : {err, log}) {
    // The key is printed in decimal: 16777473 is 0x1000101, the key of sendmsg, and 33554692
    // further down is 0x2000104, set_user_setting.
    EXPECT_NE(text.find("cmd[16777473] "), std::string::npos) << text;
    // A message with no hidden fields is shown as it was passed, which lets the host's author see
    // where it breaks off.
    EXPECT_NE(text.find(" callback[cb-bad] call_param[{\"to_id\":]"), std::string::npos) << text;
    EXPECT_NE(text.find("cmd[33554692] "), std::string::npos) << text;
    // Here only the start is compared, because the values that follow are masked. Finish then
    // checks that neither the question nor the answer is in either text.
    EXPECT_NE(text.find(" callback[cb-masked] call_param["), std::string::npos) << text;
    EXPECT_NE(text.find("***"), std::string::npos) << text;
  }
  Finish(host.get(), {"question-51f0", "answer-a2d4"});
}

TEST_F(E2eTest, CarelessHostCrashesNothing) {
  // A server of its own: commands before SetZelaniInfo carry user id 0,
  // which the world's server would refuse.
  TestServer plain;
  ASSERT_EQ(plain.Start(), 0);
  HostProcess host(plain.port());
  ASSERT_TRUE(host.started());
  host.Send("hand_back\t0\t0");
  // 25602 is the time-out event in decimal. Both calls come before the library has been given any
  // host or command.
  host.Send("hand_back\t25602\t0");
  // The only command that reaches the server, and it does so even without user information.
  host.Send(Call("signin", R"({"cookie":"early-cookie-00aa"})", "early"));
  host.Send("prepare");
  // Each of the next commands has one argument that is missing or not allowed, so a failure points
  // to the check of that argument. None of them may replace the state with half of a user's data.
  host.Send(Command({"info", "10001", "\\N", "p", "\\N", "0", "\\N"}));
  host.Send(Command({"info", "0", "a", "p", "\\N", "0", "\\N"}));
  host.Send(Command({"info_null_host", "10001", "a", "p", "t3", "1", "t4"}));
  host.Send(Command({"call", "\\N", "{}", "cb", "0", "0"}));
  host.Send(Command({"call", "signin", "\\N", "cb", "0", "0"}));
  host.Send(Command({"call", "signin", "{}", "\\N", "0", "0"}));
  // A host whose slots do nothing: nothing is ever handed back.
  host.Send(Command({"info_silent", "10001", "a", "p", "\\N", "0", "\\N"}));
  host.Send(Call("get_status", R"({"to_id":["1"]})", "cb"));
  // The call is complete, but its keyword isn't in the table, so it has to be ignored like the
  // others.
  host.Send(Call("nonsense", "{}", "cb"));
  host.Sync();
  ASSERT_TRUE(plain.WaitForRequests(1, kWait));  // the early sign-in went out
  host.Sync();
  // Holds for the whole run, including the early sign-in: not one slot of the host was called, and
  // the lines are just the driver's own replies to Sync.
  for (const Json::Value& line : host.lines()) EXPECT_EQ(line["slot"].asString(), "sync") << line;
  EXPECT_EQ(host.Quit(), 0) << host.Stderr();
  const std::string log = host.Log();
  EXPECT_FALSE(std::filesystem::exists(host.cwd() + "/OrvoChat.log"));
  // The refused commands leave a trace in the log, so a careless host can be found even though it
  // gets no error back.
  EXPECT_NE(log.find("SetZelaniInfo invalid param!"), std::string::npos);
  EXPECT_NE(log.find("JsonCall invalid param!"), std::string::npos);
  EXPECT_EQ(log.find("early-cookie-00aa"), std::string::npos);
  EXPECT_EQ(host.Stderr().find("Sanitizer"), std::string::npos) << host.Stderr();
}

// dlclose unloads nothing: the library loaded again is the same one, with
// its session, connection and store as they were.
TEST_F(E2eTest, DlcloseLeavesTheLibraryLoadedAndRunning) {
  auto host = StartHost();
  ASSERT_NO_FATAL_FAILURE(SignInAndLoad(host.get(), false));
  host->Send("reload");
  Json::Value reloaded, line;
  ASSERT_TRUE(host->WaitFor(Slot("reload"), kWait, &reloaded));
  EXPECT_EQ(reloaded["same"], true);
  // Still signed in: a second sign-in is refused, and the server answers
  // on the first connection.
  host->Send(Call("signin", "{\"cookie\":\"" + world_.cookie + "\"}", "again"));
  host->Send(Call("get_status", R"({"to_id":["10002"]})", "status"));
  ASSERT_TRUE(host->WaitFor(ResultFor("status"), kWait, &line));
  EXPECT_EQ(ParseJson(line["json"].asString())["data"]["list"][0]["status"], 1);
  EXPECT_EQ(server_->accepted(), 1);
  // The loaded store answers at once.
  host->Send(Call("friend_list", "{}", "friends"));
  ASSERT_TRUE(host->WaitFor(ResultFor("friends"), kWait, &line));
  EXPECT_EQ(ParseJson(line["json"].asString())["total"], 5);
  EXPECT_FALSE(AnyResultFor(host->Sync(), "again"));
  Finish(host.get());
}

// The network thread reports until the library stops at process end, so
// notices that keep coming while the host ends must find its objects alive.
TEST_F(E2eTest, NoticesWhileTheHostEndsFindItsObjectsAlive) {
  auto host = StartHost();
  host->Send(Info());
  ASSERT_NO_FATAL_FAILURE(SignIn(host.get()));
  // Written by the test's thread and read by the pusher. A plain bool shared like this would be a
  // data race.
  std::atomic<bool> stop{false};
  // Someone typing, until the connection is gone with the process.
  std::thread pusher([&] {
    // The loop has two ends: Push fails once the connection is gone, or the flag is set. The
    // message is empty, since only the arrival of the notice matters.
    while (!stop && server_->Push(0x0300010a, "")) {
    }
  });
  // Notices must be arriving before the host is told to end, or the process could be gone before
  // the first one. From here to the join only EXPECT is used: an ASSERT would leave the test
  // early, and destroying a thread that wasn't joined ends the whole program.
  EXPECT_TRUE(host->WaitFor(Slot("OnNotice"), kWait));
  // Runs while the pusher is still sending. A clean exit code and an error output without
  // sanitizer reports are the proof that no destroyed object was used.
  Finish(host.get());
  // The flag covers the case that Push hasn't failed yet, so the join can't wait for good.
  stop = true;
  pusher.join();
}

// Slow: the library's command time-out is 30 s.
TEST_F(E2eTest, AnUnansweredCommandComesBackEmptyOnce) {
  auto host = StartHost();
  host->Send(Info());
  SignIn(host.get());
  // Set after the sign-in, which still needs its answer. The fault is used up by the next request,
  // so the query made at the end is answered as usual.
  server_->QueueFault(zl_peer::Fault::kNoAnswer);
  // The steady clock never jumps, so a change of the system time can't disturb the measured wait.
  const auto sent = std::chrono::steady_clock::now();
  host->Send(Call("get_status", R"({"to_id":["10002"]})", "never", 3, 4));
  Json::Value event, line;
  // kWait is shorter than the time-out itself, so this wait has its own limit of 40 s, above the
  // longest time accepted below.
  ASSERT_TRUE(host->WaitFor(Event(kTimeoutEvent), 40000, &event));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  // Half a second early is allowed and three seconds late, because the measured time also holds
  // the way to the host and the time until the library notices that the wait is over.
  EXPECT_GE(waited, 29.5);
  EXPECT_LE(waited, 33.0);
  // The command is still handed over with the event, so the host can give it back as it does with
  // an answered one.
  EXPECT_EQ(event["object"], true);
  ASSERT_TRUE(host->WaitFor(ResultFor("never"), kWait, &line));
  // The host gets an empty object under the right callback and with its cookies, so a caller is
  // never left waiting for a command that timed out.
  EXPECT_EQ(line["json"], "{}");
  EXPECT_EQ(line["cookie1"], 3);
  // Handed back and cancelled: no second report follows the next ticks.
  host->Send(Call("get_status", R"({"to_id":["10002"]})", "later"));
  ASSERT_TRUE(host->WaitFor(ResultFor("later"), kWait));
  const std::vector<Json::Value> lines = host->Sync();
  int reports = 0;
  // Counts over all lines since the host started and not just the last batch, so a second report
  // is found wherever it came.
  for (const Json::Value& l : host->lines()) reports += ResultFor("never")(l) ? 1 : 0;
  EXPECT_EQ(reports, 1);
  (void)lines;
  Finish(host.get());
}

}  // namespace
