// The client against the real session and the test message server: commands
// out, results back to the host, and the result road for events the test
// builds by hand (time-outs, connection events, damaged frames).
#include "core/client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/command_table.h"
#include "core/commands.h"
#include "core/server_endpoint.h"
#include "msg/msg_chat_history.pb.h"
#include "store/notice_items.h"
#include "tests/core/client_fixture.h"

namespace {

// Every keyword that has a command, signed in first; none of the first
// download's commands. The host gets each event on the network thread and
// the JSON with its own cookies and callback once it hands the event back.
TEST_F(ClientTest, EveryKeywordGoesToTheServerAndBackToTheHost) {
  Connect();
  size_t count = 0;
  const CommandRow* rows = CommandRows(&count);
  std::vector<const CommandRow*> sent;
  // Sign-in has to go first, since the other commands are refused while the user is signed out.
  // The loop below therefore skips its row.
  sent.push_back(FindCommandByKey(kCmdSignin));
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].keyword != nullptr && rows[i].cmd_key != kCmdSignin) sent.push_back(&rows[i]);
  }
  // Fixed on purpose to the size of the command table: a new row with a keyword changes this
  // number and the count of results further down.
  ASSERT_EQ(sent.size(), 45u);

  for (size_t i = 0; i < sent.size(); ++i) {
    const CommandRow& row = *sent[i];
    SCOPED_TRACE(row.keyword);
    // The keywords answered from the store when they can be are sent for
    // what the store does not know.
    std::string param = "{}";
    if (row.cmd_key == kCmdSignin) param = "{\"cookie\":\"c\"}";
    if (std::string(row.keyword) == "roundtable_info") param = "{\"tid\":\"T9\"}";
    if (std::string(row.keyword) == "get_friend") param = "{\"friend_id\":9}";
    if (std::string(row.keyword) == "get_user_info") param = "{\"user_id\":9}";
    // The index marks each command three times, so that a swapped cookie or callback shows up:
    // command 3 carries "cb3", 3 and -3.
    EXPECT_EQ(client_->Dispatch(row.keyword, param, "cb" + std::to_string(i), int(i), -int(i)),
              SendResult::kSent);
    // Events count from 1. Waiting for each one before the next Dispatch keeps requests and
    // results in the order of `sent`, and lets the sign-in answer set the signed-in flag before
    // the second command goes.
    HostCall event = HandBack(i + 1);
    EXPECT_EQ(event.a, 0);
    EXPECT_EQ(event.b, 0);
    EXPECT_NE(event.thread, std::this_thread::get_id());
    EXPECT_TRUE(event.object->IsCancelled());
  }
  EXPECT_TRUE(store_.IsSignedIn());  // sign-out changes nothing

  std::vector<zl_peer::Received> requests = server_.Requests();
  // One request per command in sending order, so index i means the same command in both lists.
  ASSERT_EQ(requests.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    const PB_Protocol_Frame::RequestProtocolFrame& frame = requests[i].request;
    EXPECT_EQ(frame.cmd_key(), sent[i]->cmd_key);
    EXPECT_TRUE(frame.has_cmd_key());
    EXPECT_FLOAT_EQ(frame.ver(), 4.1f);
    EXPECT_EQ(frame.fc(), 5);
    // Sign-out alone goes without data. For the others the field is present even when "{}" gives
    // an empty message.
    EXPECT_EQ(frame.has_data(), sent[i]->cmd_key != kCmdSignout) << sent[i]->keyword;
  }
  // In protobuf encoding 0x0a is field 1 with a length, 0x01 the length, and 0x63 the letter c.
  EXPECT_EQ(requests[0].request.data(), std::string("\x0a\x01\x63", 3));  // cookie "c"

  std::vector<HostCall> results = host_.Calls(5);
  ASSERT_EQ(results.size(), 43u);  // set_user_setting and set_user_info give none
  // `r` counts results and `i` commands. They drift apart once a command without result JSON is
  // passed, so `r` moves only for rows that give one.
  size_t r = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (!sent[i]->result_json) continue;
    SCOPED_TRACE(sent[i]->keyword);
    EXPECT_EQ(results[r].a, int(i));
    EXPECT_EQ(results[r].b, -int(i));
    EXPECT_EQ(results[r].text, "cb" + std::to_string(i));
    EXPECT_EQ(results[r].thread, std::this_thread::get_id());
    // The test server answers with state and code; a typed response stands
    // in place of the last member.
    std::unique_ptr<CZLMsg> probe(sent[i]->create());
    EXPECT_EQ(results[r].json, probe->typed_response() ? "{\"state\": true, \"code\": {}}" : "{\"state\":true,\"code\":0}");
    ++r;
  }
  EXPECT_TRUE(Logged("[sendmsg]:state[true],code[0],message[]"));
  EXPECT_TRUE(Logged("[signin]:state[true],code[0],message[]"));
  // Cancelled commands leave at the session's next tick.
  EXPECT_TRUE(WaitUntil([] { return PendingCommands() == 0; }, 5000));
}

TEST_F(ClientTest, FirstDownloadWaitsForTheSignIn) {
  Connect();
  // Before the sign-in this only records the wish: one flag is set, and nothing is sent yet.
  client_->PrepareData();
  EXPECT_TRUE(client_->is_need_prepare_data_);
  EXPECT_FALSE(client_->prepared_);
  EXPECT_EQ(client_->Dispatch("signin", "{}", "", 0, 0), SendResult::kSent);
  // Handing back the sign-in answer is what starts the download, so both flags change here and not
  // at Dispatch.
  HandBack(1);
  EXPECT_TRUE(Logged("is_need_prepare_data_ is true"));
  EXPECT_FALSE(client_->is_need_prepare_data_);
  EXPECT_TRUE(client_->prepared_);
  // Three requests by now: the sign-in, the own user's info and the group list.
  ASSERT_TRUE(server_.WaitForRequests(3, 5000));
  client_->PrepareData();  // once only
  HandBack(2);
  HandBack(3);
  EXPECT_TRUE(host_.Calls(5).empty());  // no callback anywhere
  // The group list came back empty: the download goes on to the round tables.
  ASSERT_TRUE(server_.WaitForRequests(4, 5000));
  std::vector<zl_peer::Received> requests = server_.Requests();
  // Exactly four requests also show that the second PrepareData call sent nothing.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].request.cmd_key(), kCmdRoundTableList);
  EXPECT_EQ(requests[1].request.cmd_key(), 0x02000101);
  my::user::GetUserInfoRequest own;
  ASSERT_TRUE(own.ParseFromString(requests[1].request.data()));
  EXPECT_EQ(own.user_id(), kOwnId);
  EXPECT_EQ(requests[2].request.cmd_key(), kCmdGroupList);
  EXPECT_FALSE(requests[2].request.has_data());
}

TEST_F(ClientTest, FailedSignInSetsNoFlagAndStillAnswers) {
  Connect();
  // The server answers the sign-in with state false, a complete answer that refuses, unlike a
  // time-out or a damaged frame.
  server_.SetHandler(kCmdSignin, [](const zl_peer::Received&) { return zl_peer::Reply::Answer(false); });
  client_->PrepareData();
  EXPECT_EQ(client_->Dispatch("signin", "{}", "cb", 7, 8), SendResult::kSent);
  HandBack(1);
  EXPECT_FALSE(store_.IsSignedIn());
  // The wish for the first download outlives the failed sign-in.
  EXPECT_TRUE(client_->is_need_prepare_data_);
  ASSERT_EQ(host_.Calls(5).size(), 1u);
  EXPECT_EQ(host_.Calls(5)[0].json, "{\"state\":false,\"code\":0}");
}

// The frame of a request too large for the receiving side is never sent:
// no number is taken, the connection and the next commands go on, and the
// host is not answered. The largest request a frame can carry still goes.
TEST_F(ClientTest, ARequestWhoseFrameIsOverTheLimitIsNeverSent) {
  Connect();
  ASSERT_EQ(client_->Dispatch("signin", "{}", "", 0, 0), SendResult::kSent);
  // Counts the command events so far. HandBack takes a number starting at 1, hence the increment
  // before each use; a refused command gives no event and must not advance it.
  size_t events = 0;
  HandBack(++events);
  const CommandRow& sendmsg = *FindCommandByKeyword("sendmsg");
  auto chat = [](size_t text) {
    return "{\"to_id\":\"10002\",\"body\":{\"b\":\"" + std::string(text, 'x') + "\"}}";
  };
  // Builds the command without sending it, just to measure the serialized request around a text of
  // this length.
  auto request_length = [&](size_t text) {
    std::string error;
    return BuildCommand(sendmsg, "sendmsg", chat(text), "", 0, 0, &error)->request_frame.ByteSizeLong();
  };
  // The body is padded with 1 to 16 bytes, so a request of kMaxFrame - 65
  // bytes fills the frame exactly.
  const size_t probe = zl_peer::kMaxFrame - 1000;
  // Near the limit each extra letter adds exactly one byte, because the protobuf length prefixes
  // keep their width. Measuring once, 1000 letters below, therefore gives the missing number of
  // letters by subtraction.
  const size_t fits = probe + (zl_peer::kMaxFrame - zl_peer::kHeaderSize - 1 - request_length(probe));
  // Confirms the subtraction. With a limit of 1048576 and a header of 64 the request has 1048511
  // bytes; padding makes that 1048512, and the header fills the frame exactly. One byte more pads
  // to 1048528, and the frame of 1048592 is 16 bytes over.
  ASSERT_EQ(request_length(fits), zl_peer::kMaxFrame - zl_peer::kHeaderSize - 1);

  const struct {
    size_t text;
    bool sent;
  } kCases[] = {{fits, true}, {fits + 1, false}, {1 << 20, false}, {2 << 20, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The text length in the callback ties a result to its case.
    const std::string callback = "big" + std::to_string(c.text);
    EXPECT_EQ(client_->Dispatch("sendmsg", chat(c.text), callback, 1, 2),
              c.sent ? SendResult::kSent : SendResult::kRefused);
    if (c.sent) {
      EXPECT_EQ(HandBack(++events).a, 0);
    } else {
      // The same padding rule as above: a full 16 bytes are added when the length is already a
      // multiple of 16.
      const size_t frame = zl_peer::kHeaderSize + (request_length(c.text) / 16 + 1) * 16;
      EXPECT_TRUE(Logged("[SendCommand] sendmsg not sent: its frame of " + std::to_string(frame) +
                         " bytes is over the limit of 1048576 bytes"));
    }
    // Two ordinary commands after each case show that the session still works after a refusal.
    EXPECT_EQ(client_->Dispatch("get_status", "{\"to_id\":[\"10002\"]}", "status", 3, 4), SendResult::kSent);
    EXPECT_EQ(HandBack(++events).a, 0);
    EXPECT_EQ(client_->Dispatch("sendmsg", chat(5), "chat", 5, 6), SendResult::kSent);
    EXPECT_EQ(HandBack(++events).a, 0);
  }
  EXPECT_TRUE(store_.IsSignedIn());
  std::vector<std::string> answered;
  for (const HostCall& c : host_.Calls(5)) {
    EXPECT_EQ(c.json, "{\"state\": true, \"code\": {}}") << c.text;  // both have typed answers
    answered.push_back(c.text);
  }
  // One large message got through, then a status and a chat answer for each of the four cases:
  // nine results.
  EXPECT_EQ(answered, (std::vector<std::string>{"big" + std::to_string(fits), "status", "chat", "status", "chat",
                                                "status", "chat", "status", "chat"}));
  // One connection throughout, every frame sound and numbered without a gap.
  const std::vector<zl_peer::Received> requests = server_.Requests();
  ASSERT_EQ(requests.size(), events);
  // Request 0 is the sign-in, so request 1 is the large message that just fits.
  EXPECT_EQ(requests[1].header.body_len + zl_peer::kHeaderSize, zl_peer::kMaxFrame);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].error, "");
    // A refused command that had taken a number would leave a gap here.
    EXPECT_EQ(requests[i].header.seq_id, requests[0].header.seq_id + i);
  }
  EXPECT_TRUE(server_.Errors().empty());
  EXPECT_EQ(server_.accepted(), 1);
  EXPECT_EQ(host_.Calls(4).size(), events);
}

TEST_F(ClientTest, EventsAreForwardedOnlyForCommandsAndOnlyToAHost) {
  ZL_SendMessage command;
  // A notice object is not passed on to the host, although the event number is the same as for a
  // command.
  EXPECT_EQ(client_->OnMessage(0, NOTICE_OBJECT_ID, &command), 0);
  // A connection event is passed on even without an object. This is the single call the host
  // records.
  EXPECT_EQ(client_->OnMessage(0x6401, 0, nullptr), 0);
  client_->SetHost(nullptr);
  // Without a host the call still returns 0 and nothing is recorded.
  EXPECT_EQ(client_->OnMessage(0, 0, &command), 0);
  client_->HandlePbMsg(0, 0, &command);  // nobody to answer; still cancelled
  EXPECT_TRUE(command.IsCancelled());
  std::vector<HostCall> calls = host_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, 4);
  EXPECT_EQ(calls[0].a, 0x6401);
  EXPECT_EQ(calls[0].object, nullptr);
}

// A command built by hand, as its sender would have sent it.
std::unique_ptr<CZLMsg> Made(int32_t cmd_key, const std::string& callback) {
  // Creates the object from the table row, so it has the command's own type, and fills in what the
  // assertions look for later: cookies 3 and 4, and "kw" as the name in the log.
  std::unique_ptr<CZLMsg> command(FindCommandByKey(cmd_key)->create());
  command->request_frame.set_cmd_key(cmd_key);
  command->callback = callback;
  command->cookie1 = 3;
  command->cookie2 = 4;
  command->call_type = "kw";
  return command;
}

void Feed(CZLMsg* command, const std::string& bytes) {
  // Puts the bytes in directly, as if they had come from the network, so no session or server is
  // needed.
  command->OnResult(0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

TEST_F(ClientTest, ResultRoadAsTable) {
  PB_Protocol_Frame::ResponseProtocolFrame answer;
  answer.set_state(true);
  answer.set_message("ok");
  const std::string good = answer.SerializeAsString();
  // Field 3 announces nine bytes, but the length 5 cuts the string after the "o", leaving one.
  // Parsing must fail.
  const std::string damaged("\x08\x01\x1a\x09ok", 5);
  answer.set_message("\xff\xfe");
  // Both bytes are invalid in UTF-8, and each turns into one replacement character (EF BF BD) in
  // the JSON.
  const std::string not_utf8 = answer.SerializeAsString();

  const struct {
    const char* name;
    int32_t cmd_key;
    int event;
    // Null when no answer arrives, as in the time-out rows; then Feed is skipped.
    const std::string* body;
    const char* callback;
    const char* json;  // null: nothing for the host
    bool signed_in;
  } cases[] = {
      {"time-out", 0x01000202, 0x6402, nullptr, "cb", "{}", false},
      {"time-out with a typed response", 0x01000101, 0x6402, nullptr, "cb", "{}", false},
      {"answer", 0x01000202, 0, &good, "cb", "{\"state\":true,\"message\":\"ok\"}", false},
      {"no callback", 0x01000202, 0, &good, "", nullptr, false},
      {"no JSON for this command", 0x02000107, 0, &good, "cb", nullptr, false},
      {"no JSON for the first download", kCmdGroupList, 0, &good, "cb", nullptr, false},
      {"damaged frame", 0x01000101, 0, &damaged, "cb", "{\"state\":false}", false},
      {"text that is not UTF-8", 0x01000202, 0, &not_utf8, "cb",
       "{\"state\":true,\"message\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}", false},
      {"sign-in", kCmdSignin, 0, &good, "cb", "{\"state\":true,\"message\":\"ok\"}", true},
      {"sign-in timed out", kCmdSignin, 0x6402, nullptr, "cb", "{}", false},
      {"sign-in damaged", kCmdSignin, 0, &damaged, "", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Clear();
    // Each row starts signed out. Otherwise the successful sign-in row would leave the flag set
    // for the rows after it.
    store_.own_user.online = false;
    std::unique_ptr<CZLMsg> command = Made(c.cmd_key, c.callback);
    if (c.body != nullptr) Feed(command.get(), *c.body);
    client_->HandlePbMsg(c.event, 0, command.get());
    // Holds for all rows, also those where the host gets nothing: cancelling does not depend on an
    // answer being delivered.
    EXPECT_TRUE(command->IsCancelled());
    std::vector<HostCall> calls = host_.Calls();
    if (c.json == nullptr) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].slot, 5);
      EXPECT_EQ(calls[0].a, 3);
      EXPECT_EQ(calls[0].b, 4);
      EXPECT_EQ(calls[0].text, c.callback);
      EXPECT_EQ(calls[0].json, c.json);
    }
    EXPECT_EQ(store_.IsSignedIn(), c.signed_in);
  }
  // 25602 is 0x6402 in decimal. The log is shared by all rows, so these checks show that at least
  // one row wrote each line.
  EXPECT_TRUE(Logged("[HandlePbMsg] errcode: 25602"));
  EXPECT_TRUE(Logged("[kw]:state[false],code[0],message[]"));
  EXPECT_TRUE(Logged("[kw]:state[true],code[0],message[ok]"));
}

TEST_F(ClientTest, ConnectionEventsClearWhatBelongsToTheConnection) {
  for (int event : {0x6401, 0x6403}) {
    SCOPED_TRACE(event);
    store_.own_user.online = true;
    msg::chat_history::ListRequest request;
    request.set_type(1);
    request.set_start(-1);
    msg::chat_history::ListResponse page;
    auto* row = page.add_data();
    row->set_mid("1");
    row->set_from_id(42);
    row->set_to_id(std::to_string(kOwnId));
    store_.history_cache.AddHistoryPage(request, page);
    ASSERT_NE(store_.history_cache.Find("42"), nullptr);
    std::unique_ptr<ListItem> item(new SystemNoticeItem);
    ASSERT_TRUE(store_.message_list.AddItem(3, item, "", false));

    std::unique_ptr<CZLMsg> command = Made(0x01000202, "cb");
    host_.Clear();
    client_->HandlePbMsg(event, 0, command.get());
    EXPECT_FALSE(store_.IsSignedIn());
    EXPECT_EQ(store_.history_cache.Find("42"), nullptr);
    EXPECT_TRUE(store_.message_list.entries().empty());
    EXPECT_FALSE(command->IsCancelled());  // its time-out follows
    EXPECT_TRUE(Logged("[HandlePbMsg] errcode: " + std::to_string(event)));
    // The host's count of unread items goes with them, inside the call; a
    // loss that finds none tells nothing.
    std::vector<HostCall> calls = host_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, 1);
    EXPECT_EQ(calls[0].a, 0);
    client_->HandlePbMsg(event, 0, nullptr);
    EXPECT_EQ(host_.Calls().size(), 1u);
  }
  // Any other event, or no object, stops with nothing done.
  host_.Clear();
  store_.own_user.online = true;
  std::unique_ptr<CZLMsg> command = Made(0x01000202, "cb");
  client_->HandlePbMsg(7, 0, command.get());
  client_->HandlePbMsg(0, 0, nullptr);
  EXPECT_TRUE(Logged("[HandlePbMsg] errcode: 7"));
  EXPECT_FALSE(command->IsCancelled());
  EXPECT_TRUE(store_.IsSignedIn());
  EXPECT_TRUE(host_.Calls().empty());
}

// A host that throws from every slot it is given.
class ThrowingHost final : public HostCallback {
 public:
  void OnUnreadTotal(int) override {}
  void OnExtensionSignal() override {}
  // The two slots throw different texts, so the log tells which call failed.
  void OnCommandEvent(int, int, MsgWrap*) override { throw std::runtime_error("event"); }
  void OnJsonResult(int, int, const char*, const char*) override { throw std::runtime_error("result"); }
  void OnNotice(const char*) override {}
  void OnOwnFaceChanged(const char*) override {}
  void OnMessageAlert(int, const char*, const char*, const char*, const char*) override {}
};

TEST_F(ClientTest, NoExceptionLeavesTheRoadsAndTheCommandIsStillCancelled) {
  static ThrowingHost host;  // outlives the client, as every host object must
  client_->SetHost(&host);
  std::unique_ptr<CZLMsg> command = Made(0x01000202, "cb");
  // Returns 0 although the host threw: the exception is caught inside and logged with the method's
  // name.
  EXPECT_EQ(client_->OnMessage(0, 0, command.get()), 0);
  // A time-out is enough to reach the result slot, since it is answered with "{}" without any fed
  // bytes.
  client_->HandlePbMsg(0x6402, 0, command.get());
  EXPECT_TRUE(command->IsCancelled());
  EXPECT_TRUE(Logged("[OnMessage] event"));
  EXPECT_TRUE(Logged("[HandlePbMsg] result"));
}

TEST_F(ClientTest, AFailedConnectIsNotRepeatedAndSendsNothing) {
  EXPECT_FALSE(client_->connected());
  // A host name of 300 letters is longer than DNS allows, so the attempt fails without depending
  // on the network.
  EXPECT_NE(client_->Connect(std::string(300, 'h'), 8080), 0);
  // True even after the failure: the flag records that a connect was tried, not that a session is
  // open.
  EXPECT_TRUE(client_->connected());
  EXPECT_FALSE(SessionIsOpen());
  // Signed in by hand, so that the refusal comes from the lacking session and not from the
  // signed-in gate.
  store_.own_user.online = true;
  EXPECT_EQ(client_->Dispatch("sendmsg", "{}", "cb", 0, 0), SendResult::kRefused);
  EXPECT_EQ(client_->Dispatch("no_such_keyword", "{}", "cb", 0, 0), SendResult::kRefused);
}

TEST(ServerEndpointTest, ReadFromTheServerSection) {
  char tmpl[] = "/tmp/zl_cfg_XXXXXX";
  // mkstemp creates the file and writes its real name into `tmpl`. The descriptor is not needed,
  // as each case rewrites the file by name.
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  const struct {
    const char* content;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"[Server]\nhost=msg.example.org\nport=9000\n", "msg.example.org", 9000},
      {"[Log]\nlevel=1\n", "127.0.0.1", 8080},
      {"[Server]\nhost=\nport=65535\n", "127.0.0.1", 65535},
      {"[Server]\nport=1\n", "127.0.0.1", 1},
      {"[Server]\nport=0\n", "127.0.0.1", 8080},
      {"[Server]\nport=65536\n", "127.0.0.1", 8080},
      {"[Server]\nport=-80\n", "127.0.0.1", 8080},
      {"[Server]\nport=http\n", "127.0.0.1", 8080},
  };
  for (const auto& c : cases) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. Truncating removes the previous case.
    std::ofstream(tmpl, std::ios::trunc) << c.content;
    ServerEndpoint endpoint = ReadServerEndpoint(tmpl);
    EXPECT_EQ(endpoint.host, c.host) << c.content;
    EXPECT_EQ(endpoint.port, c.port) << c.content;
  }
  unlink(tmpl);
  // A file that cannot be opened gives the default port as well.
  EXPECT_EQ(ReadServerEndpoint("/nonexistent/cfg.ini").port, 8080);
}

}  // namespace
