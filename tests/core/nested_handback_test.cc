// A host that shows a dialog in every slot: the dialog's message loop hands
// back every event queued at that moment before the slot returns, and the
// alert's dialog asks the library for more. Against the test message
// server, each round makes a second event arrive while a chosen slot of the
// first one runs, so the nested hand-back changes or frees what the first
// event's handling has put into the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/command_table.h"
#include "core/notice_types.h"
#include "im/im_chat.pb.h"
#include "im/im_notice.pb.h"
#include "msg/msg_contacts.pb.h"
#include "tests/core/client_fixture.h"

namespace {

using Notices = std::vector<std::pair<int32_t, std::string>>;

class NestingHost final : public HostCallback {
 public:
  CZLClient* client = nullptr;  // where the events go back

  // Runs in every slot on the host's thread before its loop, with the
  // slot's number in the table: where a test makes the next event arrive.
  std::function<void(int slot)> on_slot;

  void OnUnreadTotal(int total) override {
    totals.push_back(total);
    Loop(1);
  }
  void OnExtensionSignal() override { Loop(3); }
  void OnCommandEvent(int event, int id, MsgWrap* object) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({event, id, object});
    ++arrived_;
    if (id == NOTICE_OBJECT_ID) ++notices_arrived_;
    cv_.notify_all();
  }
  void OnJsonResult(int /*cookie1*/, int /*cookie2*/, const char* callback, const char* /*json*/) override {
    ++results[callback];
    order.push_back(callback);
    Loop(5);
  }
  void OnNotice(const char* json) override {
    ++notices[json];
    Loop(6);
  }
  void OnOwnFaceChanged(const char* face) override {
    faces.push_back(face);
    Loop(7);
  }
  void OnMessageAlert(int type, const char* id, const char* /*face*/, const char* /*title*/,
                      const char* /*content*/) override {
    ++alerts[std::to_string(type) + ":" + id];
    // The alert's dialog asks for what it shows: a command for the server,
    // and a list that waits for the first download, which it starts.
    client->PrepareData();
    Ask("get_status", "{\"to_id\":[\"" + std::string(id) + "\"]}");
    Ask("friend_list", "{}");
    Loop(8);
  }

  // Waits until `count` pushed notices have arrived in all.
  bool WaitForNotices(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return notices_arrived_ >= count; });
  }
  size_t notices_arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_arrived_;
  }
  size_t arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_;
  }

  // The host's own loop, and the dialogs' loops: every queued event back.
  void Pump() {
    Event event;
    while (Take(&event)) {
      ++handed_back;
      if (event.event != 0) order.push_back("event " + std::to_string(event.event));
      client->HandlePbMsg(event.event, event.id, event.object);
    }
  }

  std::map<std::string, int> notices;  // by JSON
  std::map<std::string, int> alerts;   // by "type:id"
  std::map<std::string, int> results;  // by callback
  std::vector<int> totals;
  std::vector<std::string> faces;
  std::vector<std::string> order;  // results by callback, events other than 0 by code
  int asked = 0;  // commands with a callback, by the dialogs
  size_t handed_back = 0;

 private:
  struct Event {
    int event;
    int id;
    MsgWrap* object;
  };
  bool Take(Event* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    *event = queue_.front();
    queue_.pop_front();
    return true;
  }
  void Ask(const std::string& keyword, const std::string& param) {
    client->Dispatch(keyword, param, keyword + " " + std::to_string(++asked), 0, 0);
  }
  void Loop(int slot) {
    // A copy: the hook may clear itself.
    if (std::function<void(int)> hook = on_slot) hook(slot);
    Pump();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Event> queue_;
  size_t arrived_ = 0;
  size_t notices_arrived_ = 0;
};

std::string ChatFrom(int32_t from, const std::string& mid) {
  im::chat::Chat chat;
  chat.set_from_id(std::to_string(from));
  chat.set_from_name("Wang");
  chat.set_to_id(std::to_string(kOwnId));
  chat.set_to_type(1);
  chat.set_mid(mid);
  chat.mutable_message()->set_b("hi " + mid);
  return chat.SerializeAsString();
}

std::string SelfRead(int32_t fid) {
  im::notice::IReadedMsg read;
  read.set_fid(std::to_string(fid));
  return read.SerializeAsString();
}

std::string Extension(int32_t t, const std::string& payload) {
  im::notice::Extension ext;
  ext.set_t(t);
  ext.set_payload(payload);
  return ext.SerializeAsString();
}

class NestedHandBack : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    nesting_.client = client_.get();
    client_->SetHost(&nesting_);
    Connect();
    ASSERT_EQ(client_->Dispatch("signin", "{\"cookie\":\"c\"}", "signin", 0, 0), SendResult::kSent);
    ASSERT_TRUE(WaitUntil([this] {
      nesting_.Pump();
      return store_.IsSignedIn();
    }));
  }

  // Makes `notices` arrive while the next call of `slot` runs, before its
  // loop hands back what is queued.
  void ArriveIn(int slot, const Notices& notices) {
    nesting_.on_slot = [this, slot, notices](int called) {
      if (called != slot) return;
      nesting_.on_slot = nullptr;
      const size_t before = nesting_.notices_arrived();
      ASSERT_TRUE(server_.Push(notices));
      ASSERT_TRUE(nesting_.WaitForNotices(before + notices.size()));
    };
  }

  // Every event back and every command the dialogs sent answered.
  void Settle() {
    EXPECT_TRUE(WaitUntil([this] {
      nesting_.Pump();
      return nesting_.results.size() == static_cast<size_t>(nesting_.asked) + 1 &&
             nesting_.handed_back == nesting_.arrived();
    }));
  }

  NestingHost nesting_;
};

TEST_F(NestedHandBack, ChatsAndTheirReadsArriveInEverySlotOfTheChat) {
  // Where the self-read of a chat arrives: 0 with the chat, in one write,
  // before the host hands the chat back; else while that slot of the chat
  // runs. The chat is in the list before its first slot, so the read
  // always takes it out; a read handed back before the chat's alert leaves
  // no alert to show.
  const struct {
    int slot;
    int alerts;
  } kWhere[] = {
      {0, 0},  // with the chat: handed back from within its notice
      {6, 0},  // its notice
      {8, 1},  // its alert
      {1, 1},  // its unread total
  };
  constexpr int kPairs = 48;
  int alerts = 0;
  for (int i = 0; i < kPairs; ++i) {
    const auto& where = kWhere[i % 4];
    SCOPED_TRACE("pair " + std::to_string(i) + " read in slot " + std::to_string(where.slot));
    const int32_t from = 5000 + i;
    const Notices chat = {{NOTICE_CHAT, ChatFrom(from, "m" + std::to_string(i))}};
    const Notices read = {{NOTICE_SELF_READ, SelfRead(from)}};
    const size_t before = nesting_.notices_arrived();
    if (where.slot == 0) {
      ASSERT_TRUE(server_.Push({chat[0], read[0]}));
      ASSERT_TRUE(nesting_.WaitForNotices(before + 2));
    } else {
      ArriveIn(where.slot, read);
      ASSERT_TRUE(server_.Push(chat));
      ASSERT_TRUE(nesting_.WaitForNotices(before + 1));
    }
    nesting_.Pump();
    EXPECT_FALSE(nesting_.on_slot) << "the read never arrived";
    EXPECT_EQ(store_.message_list.FindEntry(0, std::to_string(from)), nullptr);
    EXPECT_EQ(nesting_.alerts["0:" + std::to_string(from)], where.alerts);
    alerts += where.alerts;
    EXPECT_EQ(nesting_.notices.size(), 2u * (i + 1));
    ASSERT_FALSE(nesting_.totals.empty());
    EXPECT_EQ(nesting_.totals.back(), 0);
  }
  Settle();
  for (const auto& notice : nesting_.notices) EXPECT_EQ(notice.second, 1) << notice.first;
  for (const auto& result : nesting_.results) EXPECT_EQ(result.second, 1) << result.first;
  EXPECT_EQ(nesting_.asked, 2 * alerts);
  EXPECT_EQ(store_.message_list.TotalCount(), 0);
}

TEST_F(NestedHandBack, LaterNoticesArriveWhileAnEarlierOneIsHandled) {
  const struct {
    const char* name;
    Notices first;
    int slot;
    Notices then;
    std::function<void(const LocalStore&)> check;
  } kRounds[] = {
      // The friend-verify item goes while its alert is shown.
      {"a notice count in the item's alert",
       {{NOTICE_EXTENSION, Extension(1, R"({"from_name":"Wang","message":"hi","t":1})")}}, 8,
       {{NOTICE_EXTENSION, Extension(142, R"({"friend_notice":0})")}},
       [](const LocalStore& store) { EXPECT_EQ(store.message_list.FindEntry(2, ""), nullptr); }},
      // The newer profile notice is not overwritten by the rest of the older.
      {"an own profile in the face slot",
       {{NOTICE_EXTENSION, Extension(138, R"({"face_l":"a.png","introduce":"old"})")}}, 7,
       {{NOTICE_EXTENSION, Extension(138, R"({"introduce":"new"})")}},
       [](const LocalStore& store) { EXPECT_EQ(store.own_user.introduce, "new"); }},
      // A chat and its read while the signal's slot runs: the read, handed
      // back from the chat's own notice slot, finds the chat in the list.
      {"a chat and its read in the signal slot", {{NOTICE_EXTENSION, Extension(149, "")}}, 3,
       {{NOTICE_CHAT, ChatFrom(42, "s1")}, {NOTICE_SELF_READ, SelfRead(42)}},
       [](const LocalStore& store) { EXPECT_EQ(store.message_list.FindEntry(0, "42"), nullptr); }},
  };
  for (int repeat = 0; repeat < 8; ++repeat) {
    for (const auto& round : kRounds) {
      SCOPED_TRACE(round.name);
      const size_t before = nesting_.notices_arrived();
      ArriveIn(round.slot, round.then);
      ASSERT_TRUE(server_.Push(round.first));
      ASSERT_TRUE(nesting_.WaitForNotices(before + round.first.size()));
      nesting_.Pump();
      EXPECT_FALSE(nesting_.on_slot) << "the later notices never arrived";
      round.check(store_);
    }
  }
  Settle();
  // Every notice text is the same in each repeat: eight times each.
  for (const auto& notice : nesting_.notices) EXPECT_EQ(notice.second, 8) << notice.first;
  for (const auto& result : nesting_.results) EXPECT_EQ(result.second, 1) << result.first;
}

// The sign-in's answer comes before anything the download it starts gives
// the host. Here the connection is already gone when the download would
// start (its close was reported right behind the answer), so nothing goes
// out and the waiting query waits on, for the next sign-in's run; the loss,
// handed back from within the answer's slot, follows the answer and leaves
// the library signed out with the download waiting for that sign-in.
TEST_F(NestedHandBack, TheSigninAnswerComesBeforeWhatItStarts) {
  constexpr int32_t kCmdGetStatus = 0x01000304;
  server_.SetHandler(kCmdGetStatus,
                     [](const zl_peer::Received&) { return zl_peer::Reply::With(zl_peer::Fault::kNoAnswer); });
  // 76 commands the server never answers, then the connection goes: they
  // stay pending until they time out, so the next sign-in fills the session.
  // One the connection's full queue does not take still counts as pending.
  int sent = 0;
  for (int i = 0; i < 76; ++i) {
    const SendResult result = client_->Dispatch("get_status", R"({"to_id":["1"]})", "", 0, 0);
    ASSERT_TRUE(IsTaken(result)) << i;
    if (result == SendResult::kSent) ++sent;
  }
  ASSERT_TRUE(server_.WaitForRequests(static_cast<size_t>(sent) + 1, 10000));
  ASSERT_TRUE(server_.CloseConnection());
  ASSERT_TRUE(WaitUntil([this] {
    nesting_.Pump();
    return !store_.IsSignedIn();
  }));
  client_->PrepareData();  // waits for the sign-in
  client_->Dispatch("get_self_user_info", "{}", "self", 0, 0);
  nesting_.order.clear();

  server_.FaultOn(kCmdSignin, 1, zl_peer::Fault::kAnswerThenClose);
  const size_t before = nesting_.arrived();
  ASSERT_EQ(client_->Dispatch("signin", "{\"cookie\":\"c\"}", "again", 0, 0), SendResult::kSent);
  // The answer and the close, both queued before the host hands back.
  ASSERT_TRUE(WaitUntil([&] { return nesting_.arrived() >= before + 2; }));
  nesting_.Pump();
  const std::vector<std::string> expected = {"again", "event 25603"};
  EXPECT_EQ(nesting_.order, expected);
  EXPECT_FALSE(store_.IsSignedIn());
  EXPECT_TRUE(client_->is_need_prepare_data_);
  EXPECT_FALSE(client_->prepared_);
}

// The recent contacts' unread placeholders are all in before the first
// total is reported; what arrives while that total is shown meets them all.
class PlaceholdersSeeded : public NestedHandBack {
 protected:
  // The contact list of the first download gives 42 and 43 three unread
  // each; `then` arrives while the first total is shown.
  void SeedWhileTheFirstTotalShows(const Notices& then) {
    msg::contacts::UnitedListResponse contacts;
    for (const char* id : {"42", "43"}) {
      auto* row = contacts.add_list();
      row->set_type(1);
      row->set_contact_id(id);
      row->set_body("last");
      row->set_unread(3);
    }
    const std::string data = contacts.SerializeAsString();
    server_.SetHandler(kCmdUnitedContactList, [data](const zl_peer::Received&) {
      return zl_peer::Reply::Answer(true, data);
    });
    ArriveIn(1, then);
    client_->PrepareData();
    ASSERT_TRUE(WaitUntil([this] {
      nesting_.Pump();
      return !nesting_.on_slot && nesting_.handed_back == nesting_.arrived() && PendingCommands() == 0;
    }));
    EXPECT_EQ(nesting_.notices.size(), then.size());
    ASSERT_FALSE(nesting_.totals.empty());
    EXPECT_EQ(nesting_.totals.back(), store_.message_list.TotalCount());
  }
};

TEST_F(PlaceholdersSeeded, AFriendRemovedTakesHisContact) {
  im::notice::DelFriend removed;
  removed.add_friends(42);
  SeedWhileTheFirstTotalShows({{NOTICE_DEL_FRIEND, removed.SerializeAsString()}});
  EXPECT_EQ(store_.recent_contacts.Find(0, "42"), nullptr);
  ASSERT_NE(store_.recent_contacts.Find(0, "43"), nullptr);
  EXPECT_EQ(store_.recent_contacts.contacts().size(), 1u);
}

TEST_F(PlaceholdersSeeded, AReadConversationStaysRead) {
  SeedWhileTheFirstTotalShows({{NOTICE_SELF_READ, SelfRead(42)}});
  EXPECT_EQ(store_.message_list.FindEntry(0, "42"), nullptr);
  EXPECT_EQ(store_.message_list.TotalCount(), 3);
  ASSERT_NE(store_.recent_contacts.Find(0, "42"), nullptr);
  EXPECT_EQ(store_.recent_contacts.Find(0, "42")->unread, 0);
  EXPECT_EQ(store_.recent_contacts.Find(0, "43")->unread, 3);
}

}  // namespace
