// The scripted world: its loader's refusals, and the demo world's answers
// through the test server to a blocking client built from the peer's own
// framing.
#include "tests/peer/world.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "im/im_chat.pb.h"
#include "msg/msg_authentication.pb.h"
#include "msg/msg_chat.pb.h"
#include "pb_msg_notice_frame.pb.h"

#ifndef ZL_SOURCE_DIR
#error "ZL_SOURCE_DIR names the repository root"
#endif

namespace {

using zl_peer::TestServer;
// Milliseconds for a single wait on the socket, not for a whole frame.
constexpr int kWait = 5000;
// Goes into each request's header and into the server's expect_user_id, and has to match the
// user_id in demo.json.
constexpr uint32_t kUser = 10001;

// One frame as PeerClient::Read leaves it: the decoded header and the plain bytes of the body,
// ready to be parsed as an answer or a notice.
struct Frame {
  zl_peer::PeerHeader header;
  std::string body;  // decrypted
};

// A client with one connection and one request in flight at a time. Send numbers the request, and
// Answer expects the very next frame to carry that number, so a pushed frame must be taken with
// Read before the next Answer.
class PeerClient {
 public:
  explicit PeerClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // A constructor cannot return a failure, so the outcome is kept for SetUp to assert.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~PeerClient() { close(fd_); }
  bool connected() const { return connected_; }

  // A null message sends the request without data. The default ver is one the united contact list
  // refuses, so callers pass 5.5 for that command.
  void Send(int32_t key, const google::protobuf::Message* typed, float ver = 4.1f) {
    PB_Protocol_Frame::RequestProtocolFrame request;
    request.set_cmd_key(key);
    request.set_ver(ver);
    request.set_fc(5);
    if (typed) request.set_data(typed->SerializeAsString());
    // The number is raised before use, so the first request carries 1 and seq_ always names the
    // latest request.
    const std::string frame =
        zl_peer::BuildFrame(zl_peer::RequestHeader(kUser, 0x1234, ++seq_), request.SerializeAsString());
    // MSG_NOSIGNAL turns a connection closed by the server into a failed check instead of a
    // SIGPIPE that would end the test program. ASSERT_EQ needs a function returning void, and it
    // leaves only Send, not the calling test.
    ASSERT_EQ(send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }

  // Reads the fixed-size header first, since it tells the body's length, then the body. The
  // decryption key is derived from the first 60 bytes of that same header, so each frame is
  // decrypted with its own. False on a timeout, a closed connection, or a header or body that
  // cannot be decoded.
  bool Read(Frame* frame) {
    std::string head;
    if (!ReadExactly(zl_peer::kHeaderSize, &head) || !zl_peer::DecodeHeader(head, &frame->header)) return false;
    std::string encrypted;
    if (!ReadExactly(frame->header.body_len, &encrypted)) return false;
    return zl_peer::AesEcb(zl_peer::Md5(head.substr(0, 60)), encrypted, false, true, &frame->body);
  }

  // The answer to the last request.
  PB_Protocol_Frame::ResponseProtocolFrame Answer() {
    Frame frame;
    PB_Protocol_Frame::ResponseProtocolFrame response;
    // EXPECT rather than ASSERT, as this function returns a value. After a failure the caller gets
    // a response with whatever was parsed, possibly nothing.
    EXPECT_TRUE(Read(&frame));
    EXPECT_EQ(frame.header.msg_type, zl_peer::kTypeAnswer);
    EXPECT_EQ(frame.header.seq_id, seq_);
    EXPECT_TRUE(response.ParseFromString(frame.body));
    return response;
  }

  template <typename T>
  T Typed(const google::protobuf::Message* request, int32_t key, float ver = 4.1f) {
    // For requests that should succeed; a refusal fails the checks below. Tests that expect one
    // call Send and Answer themselves.
    Send(key, request, ver);
    auto response = Answer();
    EXPECT_TRUE(response.state());
    EXPECT_TRUE(response.has_data());
    T typed;
    EXPECT_TRUE(typed.ParseFromString(response.data()));
    return typed;
  }

 private:
  // TCP may deliver a frame in pieces, so this loops until n bytes are there. With n of 0, as for
  // an empty body, it succeeds at once.
  bool ReadExactly(size_t n, std::string* out) {
    out->clear();
    while (out->size() < n) {
      pollfd p{fd_, POLLIN, 0};
      // Covers both a timeout (0) and an error (-1), so a silent server fails the test instead of
      // hanging it.
      if (poll(&p, 1, kWait) <= 0) return false;
      char buffer[4096];
      // Never asks for more than is still missing, so the start of a following frame, such as a
      // push right behind an answer, stays in the socket. For 5000 bytes the first call asks for
      // 4096 and, if all arrive, the second for 904.
      ssize_t got = recv(fd_, buffer, std::min(sizeof(buffer), n - out->size()), 0);
      // 0 means the server closed the connection before the frame was complete.
      if (got <= 0) return false;
      out->append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  uint32_t seq_ = 0;
};

// From the fourth case on, the JSON has a valid user_id and cookie, so that parsing gets as far as
// the part under test. The case with two friends has a good first one, which shows that the error
// names the index of the bad one.
TEST(WorldLoaderTest, RefusesWhatDoesNotFit) {
  const struct {
    const char* json;
    const char* error;  // a part of the error text
  } kCases[] = {
      {"{", "not JSON"},
      {"[]", "needs an integer user_id"},
      {R"({"user_id": 1})", "needs an integer user_id and a text cookie"},
      {R"({"user_id": 1, "cookie": "c", "clock": "late"})", "clock"},
      {R"({"user_id": 1, "cookie": "c", "friends": {}})", "friends: not an array"},
      {R"({"user_id": 1, "cookie": "c", "friends": [7]})", "friends[0]: not an object"},
      {R"({"user_id": 1, "cookie": "c", "friends": [{"user_id": 2}, {"user_nmae": "x"}]})", "friends[1]"},
      {R"({"user_id": 1, "cookie": "c", "users": [{"user_id": "many"}]})", "users[0]"},
      {R"({"user_id": 1, "cookie": "c", "signin_refused": {"code": 1}})", "signin_refused"},
      {R"({"user_id": 1, "cookie": "c", "history": []})", "history: not an object"},
      {R"({"user_id": 1, "cookie": "c", "history": {"2": [{"mid": 3.5}]}})", "history 2"},
      {R"({"user_id": 1, "cookie": "c", "replies": {"2": {"bb": "x"}}})", "replies 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    zl_peer::World world;
    std::string error;
    EXPECT_FALSE(zl_peer::ParseWorld(c.json, &world, &error));
    // Just a fragment is compared, because the rest of the text may come from the JSON or protobuf
    // library.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  zl_peer::World world;
  std::string error;
  EXPECT_FALSE(zl_peer::LoadWorld("/nonexistent/world.json", &world, &error));
  // The path is the only clue to which world file was meant, so it must be in the text.
  EXPECT_NE(error.find("/nonexistent/world.json"), std::string::npos);
}

// Runs the demo world behind a real server on the loopback address. googletest builds a new
// fixture for each test, so request numbers and message ids start over every time.
class DemoWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The path is joined from adjacent literals, so ZL_SOURCE_DIR must be defined as a quoted
    // string.
    ASSERT_TRUE(zl_peer::LoadWorld(ZL_SOURCE_DIR "/tests/peer/worlds/demo.json", &world_, &error)) << error;
    zl_peer::ServerOptions options;
    options.expect_user_id = kUser;
    options.lifetime_ms = 60000;
    server_.reset(new TestServer(options));
    // The handlers are in place before the server starts, so no request can meet a server without
    // them.
    zl_peer::InstallWorld(world_, server_.get());
    ASSERT_EQ(server_->Start(), 0);
    // The port is asked for only after Start has succeeded.
    client_.reset(new PeerClient(server_->port()));
    ASSERT_TRUE(client_->connected());
  }
  // Problems the server recorded by itself fail the test too, even when every answer looked right.
  void TearDown() override { EXPECT_TRUE(server_->Errors().empty()); }

  // Members are destroyed in reverse order, so the client closes its socket before the server
  // goes.
  zl_peer::World world_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<PeerClient> client_;
};

// Looks at the loaded file alone, without a request. It guards the variety in demo.json that other
// tests and users of the world rely on, so an edit there that removes a case shows up here.
TEST_F(DemoWorldTest, HoldsWhatTheFirstDownloadNeeds) {
  EXPECT_EQ(world_.user_id, 10001);
  EXPECT_EQ(world_.groups.size(), 3u);
  EXPECT_EQ(world_.roundtables.size(), 2u);
  // Chinese names of two and three characters (three UTF-8 bytes each).
  bool two = false, three = false;
  for (const auto& f : world_.friends) {
    // The |= keeps a flag true once a single friend has matched.
    two |= f.user_name().size() == 6;
    three |= f.user_name().size() == 9;
  }
  EXPECT_TRUE(two && three);
  // Among the recent contacts: a round table, and a user who is no friend
  // but has a profile to fetch.
  bool table = false, stranger = false;
  for (const auto& c : world_.contacts) {
    table |= c.type() == 2;
    if (c.type() != 1) continue;
    // Contacts carry their id as text, while friends and profiles carry numbers.
    const int id = atoi(c.contact_id().c_str());
    bool is_friend = false;
    for (const auto& f : world_.friends) is_friend |= f.user_id() == id;
    // Evaluated after all friends were compared, so a profile counts only when its owner is not
    // among them.
    for (const auto& u : world_.users) stranger |= !is_friend && u.user_id() == id;
  }
  EXPECT_TRUE(table && stranger);
  EXPECT_FALSE(world_.history.empty());
}

TEST_F(DemoWorldTest, SigninByCookie) {
  Msg_Authentication::SigninRequest signin;
  signin.set_cookie("someone else's");
  // The wrong cookie goes first to show that a refusal leaves the connection usable: the second
  // sign-in runs over the same one.
  client_->Send(zl_peer::kKeySignin, &signin);
  auto refused = client_->Answer();
  EXPECT_FALSE(refused.state());
  // The code is written out while the message is taken from the world, so changing the code in
  // demo.json means changing it here.
  EXPECT_EQ(refused.code(), 40101);
  EXPECT_EQ(refused.message(), world_.signin_refused.message);
  signin.set_cookie(world_.cookie);
  client_->Send(zl_peer::kKeySignin, &signin);
  EXPECT_TRUE(client_->Answer().state());
}

TEST_F(DemoWorldTest, AnswersTheFirstDownload) {
  // The group list takes nothing from the request, so none is sent.
  auto groups = client_->Typed<my::myfriend::GroupListResponse>(nullptr, zl_peer::kKeyGroupList);
  // Friends over all groups, the sum of the 2, 2 and 1 checked below.
  EXPECT_EQ(groups.total(), 5);
  ASSERT_EQ(groups.data_size(), 3);
  EXPECT_EQ(groups.data(0).group_name(), "同学");
  EXPECT_EQ(groups.data(0).total(), 2);
  EXPECT_EQ(groups.data(1).total(), 2);
  EXPECT_EQ(groups.data(2).total(), 1);

  // Pages by start and limit.
  const struct {
    int start, limit;
    std::vector<int> ids;
  } kPages[] = {{0, 3, {10002, 10003, 10004}}, {3, 100, {10005, 10006}}, {100, 100, {}}, {0, 0, {}}};
  // The pages cover a full one, one cut short by the end of the list, one past the end and one
  // with limit 0. For {3, 100} only indices 3 and 4 exist, which are 10005 and 10006.
  for (const auto& p : kPages) {
    my::myfriend::FriendListRequest request;
    request.set_start(p.start);
    request.set_limit(p.limit);
    auto page = client_->Typed<my::myfriend::FriendListResponse>(&request, zl_peer::kKeyFriendList);
    std::vector<int> ids;
    for (const auto& f : page.data()) ids.push_back(f.user_id());
    EXPECT_EQ(ids, p.ids) << p.start << " " << p.limit;
  }

  msg::round_table::ListRequest tables_request;
  tables_request.set_member(1);
  auto tables = client_->Typed<msg::round_table::ListResponse>(&tables_request, zl_peer::kKeyRoundtableList);
  ASSERT_EQ(tables.data_size(), 2);
  EXPECT_EQ(tables.data(1).name(), "项目组");
  EXPECT_EQ(tables.data(1).members_info_size(), 3);

  msg::contacts::UnitedListRequest united;
  united.set_limit(52);
  united.set_start(0);
  united.set_combine(3);
  client_->Send(zl_peer::kKeyUnitedContactList, &united);  // ver 4.1
  auto wrong = client_->Answer();
  EXPECT_FALSE(wrong.state());
  EXPECT_EQ(wrong.code(), 40005);
  // The same request is accepted once the ver is 5.5, so the refusal above came from the ver
  // alone.
  auto contacts = client_->Typed<msg::contacts::UnitedListResponse>(&united, zl_peer::kKeyUnitedContactList, 5.5f);
  ASSERT_EQ(contacts.list_size(), 3);
  EXPECT_EQ(contacts.list(1).contact_id(), "T500001");
  // The limit comes back as asked, though only three contacts exist.
  EXPECT_EQ(contacts.limit(), 52);

  my::user::GetUserInfoRequest who;
  // A user outside the friend list, as a client would meet among the recent contacts.
  who.set_user_id(20001);
  auto stranger = client_->Typed<my::user::GetUserInfoResponse>(&who, zl_peer::kKeyGetUserInfo);
  EXPECT_EQ(stranger.user_name(), "赵明");
  who.set_user_id(10001);
  EXPECT_EQ(client_->Typed<my::user::GetUserInfoResponse>(&who, zl_peer::kKeyGetUserInfo).user_name(), "林晓雨");
}

TEST_F(DemoWorldTest, AnswersLookupsAndRefusesTheUnknown) {
  my::myfriend::GetFriendRequest friend_request;
  friend_request.set_friend_id(10004);
  auto f = client_->Typed<my::myfriend::GetFriendResponse>(&friend_request, zl_peer::kKeyGetFriend);
  EXPECT_EQ(f.user_name(), "李建国");
  // Friend entries reach this answer through a conversion by field name, so a second field besides
  // the name shows that more than one was carried over.
  EXPECT_EQ(f.group_id(), 2);

  msg::round_table::InfoRequest info_request;
  info_request.set_tid("T500001");
  auto info = client_->Typed<msg::round_table::InfoResponse>(&info_request, zl_peer::kKeyRoundtableInfo);
  EXPECT_EQ(info.name(), "周末徒步");
  ASSERT_EQ(info.members_info_size(), 3);
  EXPECT_EQ(info.members_info(0).is_creater(), 2);
  // A field the world sets to its default value is still present.
  EXPECT_TRUE(info.has_voice() && info.voice() == 0);

  msg::contacts::GetStatusRequest status_request;
  // Ids are text here, though the statuses hold numbers.
  status_request.add_to_id("10002");
  status_request.add_to_id("10003");
  auto status = client_->Typed<msg::contacts::GetStatusResponse>(&status_request, zl_peer::kKeyGetStatus);
  ASSERT_EQ(status.list_size(), 2);
  EXPECT_EQ(status.list(0).status(), 1);
  EXPECT_EQ(status.list(1).status(), 0);

  msg::chat_history::ListRequest history_request;
  history_request.set_to_id("10002");
  history_request.set_start(-1);
  // Fewer than the two stored rows, so that count and the number of rows returned differ. The
  // start of -1 has no effect on which rows come back.
  history_request.set_limit(1);
  auto history = client_->Typed<msg::chat_history::ListResponse>(&history_request, zl_peer::kKeyListHistory);
  EXPECT_EQ(history.count(), 2);
  ASSERT_EQ(history.data_size(), 1);
  EXPECT_EQ(history.data(0).body().b(), "明天几点出发？");

  // Unknown ids: the world's refusal.
  my::user::GetUserInfoRequest nobody;
  // The requests that succeeded above are reused with ids the world lacks, so only the id can
  // cause the refusal. The table below keeps pointers to them, so they must not change until its
  // loop is done.
  nobody.set_user_id(99999);
  friend_request.set_friend_id(99999);
  info_request.set_tid("T1");
  const struct {
    int32_t key;
    const google::protobuf::Message* request;
  } kUnknown[] = {{zl_peer::kKeyGetUserInfo, &nobody},
                  {zl_peer::kKeyGetFriend, &friend_request},
                  {zl_peer::kKeyRoundtableInfo, &info_request}};
  for (const auto& u : kUnknown) {
    // The same code is expected for a profile, a friend and a round table, as all three share the
    // world's not_found refusal.
    client_->Send(u.key, u.request);
    auto refused = client_->Answer();
    EXPECT_FALSE(refused.state());
    EXPECT_EQ(refused.code(), 40404);
  }

  // Anything else: state true and a present, empty data.
  client_->Send(0x1000102, nullptr);
  auto other = client_->Answer();
  EXPECT_TRUE(other.state());
  // Presence and emptiness are checked apart, because a missing data would also read as empty.
  EXPECT_TRUE(other.has_data());
  EXPECT_EQ(other.data(), "");
}

// The cases cover a friend who replies, a round table where a member replies, and a friend without
// a scripted reply. They share one connection and one server counter: the first uses numbers 1 and
// 2, the second 3 and 4, the third 5.
TEST_F(DemoWorldTest, SendmsgIsAnsweredThenTheAddresseeReplies) {
  const struct {
    const char* to;
    const char* from_id;  // of the reply; null: none
    const char* to_id;
    int to_type;
    const char* reply;
  } kCases[] = {
      {"10002", "10002", "10001", 1, "好的，早上八点见！"},
      {"T500001", "10002", "T500001", 2, "收到"},
      {"10003", nullptr, nullptr, 0, nullptr},
  };
  // Kept across the cases, so ids must keep growing from one conversation to the next and not just
  // within one.
  int64_t last_mid = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.to);
    msg::chat::SendRequest send;
    send.set_to_id(c.to);
    send.mutable_body()->set_b("hello");
    auto sent = client_->Typed<msg::chat::SendResponse>(&send, zl_peer::kKeySendMessage);
    EXPECT_GT(std::stoll(sent.mid()), last_mid);
    last_mid = std::stoll(sent.mid());
    // Even the first message is one second past the world's clock.
    EXPECT_GT(sent.time(), world_.clock);
    // Reading on here would wait out the whole timeout, since nothing is pushed for this
    // addressee.
    if (!c.from_id) continue;
    Frame push;
    // Read directly, since a push has another frame type than Answer accepts.
    ASSERT_TRUE(client_->Read(&push));
    EXPECT_EQ(push.header.msg_type, zl_peer::kTypePush);
    Message_Notice_Frame::MessageNoticeFrame notice;
    ASSERT_TRUE(notice.ParseFromString(push.body));
    EXPECT_EQ(notice.mt(), zl_peer::kNoticeChat);
    im::chat::Chat chat;
    ASSERT_TRUE(chat.ParseFromString(notice.body()));
    // For the round table this is not the addressee but its first member other than the own user,
    // 10002.
    EXPECT_EQ(chat.from_id(), c.from_id);
    // One name for both replies: in the direct chat it is the friend's user_name, in the round
    // table the member's nick_name.
    EXPECT_EQ(chat.from_name(), "王芳");
    EXPECT_EQ(chat.to_id(), c.to_id);
    EXPECT_EQ(chat.to_type(), c.to_type);
    EXPECT_EQ(chat.message().b(), c.reply);
    // Compared with the answer's mid, stored just above, so the reply sorts after the message it
    // answers.
    EXPECT_GT(std::stoll(chat.mid()), last_mid);
    last_mid = std::stoll(chat.mid());
    // Whole seconds expressed in milliseconds.
    EXPECT_EQ(chat.from_time() % 1000, 0);
  }
  // Nothing more came behind the last answer.
  client_->Send(0x1000102, nullptr);
  // A stray push would arrive ahead of this answer and fail the frame type check in Answer.
  EXPECT_TRUE(client_->Answer().state());
}

}  // namespace
