// Two notices pushed in one write end in the same store whether the host
// hands the second back from within a slot of the first or only after the
// first has returned: each pair runs on a fresh store under a host that
// hands back in order and under hosts that nest in every slot, only in the
// alert's or only in the unread total's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/client.h"
#include "core/logger.h"
#include "core/notice_types.h"
#include "im/im_chat.pb.h"
#include "im/im_notice.pb.h"
#include "msg/msg_chat_history.pb.h"
#include "store/local_store.h"
#include "store/notice_items.h"
#include "store/recent_contacts.h"
#include "store/user_answers.h"
#include "tests/core/client_fixture.h"
#include "tests/peer/test_server.h"

namespace {

using Notices = std::vector<std::pair<int32_t, std::string>>;

enum class Nesting {
  kInOrder,    // every event back from the host's own loop, one after another
  kEverySlot,  // a dialog in every slot hands back what is queued
  kAlertSlot,  // only the alert's dialog does
  kTotalSlot,  // only the unread total's
};

const char* NestingName(Nesting nesting) {
  switch (nesting) {
    case Nesting::kInOrder:
      return "in order";
    case Nesting::kEverySlot:
      return "nested in every slot";
    case Nesting::kAlertSlot:
      return "nested in the alert";
    case Nesting::kTotalSlot:
      return "nested in the total";
  }
  return "";
}

class PairHost final : public HostCallback {
 public:
  explicit PairHost(Nesting nesting) : nesting_(nesting) {}

  CZLClient* client = nullptr;

  void OnUnreadTotal(int total) override {
    totals.push_back(total);
    Loop(Nesting::kTotalSlot);
  }
  void OnExtensionSignal() override { Loop(Nesting::kEverySlot); }
  void OnCommandEvent(int event, int id, MsgWrap* object) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({event, id, object});
    ++arrived_;
    ++(id == NOTICE_OBJECT_ID ? notices_ : results_);
  }
  void OnJsonResult(int, int, const char*, const char*) override { Loop(Nesting::kEverySlot); }
  void OnNotice(const char*) override { Loop(Nesting::kEverySlot); }
  void OnOwnFaceChanged(const char*) override { Loop(Nesting::kEverySlot); }
  void OnMessageAlert(int, const char*, const char*, const char*, const char*) override {
    Loop(Nesting::kAlertSlot);
  }

  void Pump() {
    for (;;) {
      Event event;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return;
        event = queue_.front();
        queue_.pop_front();
      }
      ++handed_back_;
      client->HandlePbMsg(event.event, event.id, event.object);
    }
  }
  size_t notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }
  size_t results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  bool AllHandedBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handed_back_ == arrived_;
  }

  std::vector<int> totals;

 private:
  struct Event {
    int event;
    int id;
    MsgWrap* object;
  };
  void Loop(Nesting slot) {
    if (nesting_ == Nesting::kEverySlot || nesting_ == slot) Pump();
  }

  const Nesting nesting_;
  std::mutex mutex_;
  std::deque<Event> queue_;
  size_t arrived_ = 0;
  size_t notices_ = 0;
  size_t results_ = 0;
  size_t handed_back_ = 0;  // host thread only
};

// What a host can ask the store for after the pair, and the badge it shows.
struct Outcome {
  int32_t total = -1;
  int32_t shown_total = -1;  // the last total the host was told
  std::string contacts;      // united_contact_list
  std::string friends;       // friend_list
  std::string histories;     // list_history of 42 and T7
  std::string unread;        // the list's entries in order, with their counts
};

constexpr int32_t kFriend = 42;
constexpr int32_t kOtherFriend = 43;
const char kTable[] = "T7";

// Friends 42 and 43, round table T7 with 42 and the user, the recent
// contacts of all three, one cached message with 42 and one in T7, and
// unread: one chat from 42, one friend request, one system and one
// community notice.
void Seed(LocalStore& store) {
  store.friend_groups.AddGroup(1, "Friends", 2);
  store.friend_groups.total_friends = 2;
  for (int32_t id : {kFriend, kOtherFriend}) {
    auto user = std::make_unique<UserRecord>();
    user->user_id = id;
    user->group_id = 1;
    user->user_name = "user" + std::to_string(id);
    user->face = std::to_string(id) + ".png";
    store.friend_groups.FindGroup(1)->AddMember(user, false);
  }
  auto table = std::make_unique<RoundtableRecord>();
  table->tid = kTable;
  table->name = "Seven";
  table->face_l = "t7.png";
  table->AddMember("", false, kFriend);
  table->AddMember("", true, kOwnId);
  store.roundtables.AddUnique(table);

  const struct {
    int32_t type;
    const char* id;
    int32_t unread;
  } kContacts[] = {{0, "42", 1}, {0, "43", 0}, {1, kTable, 0}, {2, "N10", 1}, {3, "N52", 1}, {4, "N24", 1}};
  int32_t time = 1000;
  for (const auto& c : kContacts) {
    auto contact = std::make_unique<RecentContact>();
    contact->type = c.type;
    contact->contact_id = c.id;
    contact->body = "earlier";
    contact->send_time = time--;
    contact->unread = c.unread;
    store.recent_contacts.Append(std::move(contact));
  }
  store.recent_contacts.Sort();

  for (int32_t type : {0, 1}) {
    msg::chat_history::ListRequest request;
    request.set_start(-1);
    request.set_type(type == 0 ? 1 : 2);
    msg::chat_history::ListResponse page;
    page.set_count(1);
    auto* row = page.add_data();
    row->set_from_id(kFriend);
    row->set_to_id(type == 0 ? std::to_string(kOwnId) : kTable);
    row->set_mid(type == 0 ? "100" : "200");
    row->mutable_body()->set_b("earlier");
    store.history_cache.AddHistoryPage(request, page);
  }

  std::unique_ptr<ListItem> chat = std::make_unique<ChatMessageRecord>();
  store.message_list.AddItem(0, chat, "42", false);
  std::unique_ptr<ListItem> request = std::make_unique<FriendVerifyItem>();
  store.message_list.AddItem(2, request, "", false);
  std::unique_ptr<ListItem> notice = std::make_unique<SystemNoticeItem>();
  store.message_list.AddItem(3, notice, "", false);
  std::unique_ptr<ListItem> club = std::make_unique<CommunityNoticeItem>();
  store.message_list.AddItem(4, club, "", false);
}

std::pair<int32_t, std::string> Chat(int32_t from, const std::string& to, int32_t to_type, const std::string& mid) {
  im::chat::Chat chat;
  chat.set_from_id(std::to_string(from));
  chat.set_from_name("Wang");
  chat.set_to_id(to);
  chat.set_to_type(to_type);
  chat.set_mid(mid);
  chat.set_from_time(2000000 + 1000 * std::stoll(mid));
  chat.mutable_message()->set_b("text " + mid);
  return {NOTICE_CHAT, chat.SerializeAsString()};
}

std::pair<int32_t, std::string> FromFriend(const std::string& mid) {
  return Chat(kFriend, std::to_string(kOwnId), 1, mid);
}

std::pair<int32_t, std::string> SelfRead(const std::string& fid) {
  im::notice::IReadedMsg read;
  read.set_fid(fid);
  return {NOTICE_SELF_READ, read.SerializeAsString()};
}

std::pair<int32_t, std::string> Extension(int32_t t, const std::string& payload) {
  im::notice::Extension ext;
  ext.set_t(t);
  ext.set_payload(payload);
  return {NOTICE_EXTENSION, ext.SerializeAsString()};
}

std::pair<int32_t, std::string> FriendRemoved(int32_t id) {
  im::notice::DelFriend removed;
  removed.add_friends(id);
  return {NOTICE_DEL_FRIEND, removed.SerializeAsString()};
}

std::pair<int32_t, std::string> LeftTable(const std::string& tid) {
  im::notice::GroupDelMember removed;
  removed.set_gid(tid);
  removed.add_friends(kOwnId);
  return {NOTICE_GROUP_DEL_MEMBER, removed.SerializeAsString()};
}

std::pair<int32_t, std::string> MembersAdded(const std::string& tid) {
  im::notice::GroupAddMember added;
  added.set_gid(tid);
  added.add_friends(kFriend);
  return {NOTICE_GROUP_ADD_MEMBER, added.SerializeAsString()};
}

class NestedOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zl_nested_XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
    log_ = std::make_unique<Logger>(dir_);
    ASSERT_EQ(server_.Start(), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // A fresh seeded store and client signed in on a new connection; the pair
  // pushed in one write and handed back as `nesting` says.
  Outcome Run(const Notices& pair, Nesting nesting) {
    Outcome out;
    LocalStore store;
    store.SetAccount(kOwnId, "t1", "t2", "t3", 4, "t5");
    Seed(store);
    PairHost host(nesting);
    const size_t requests_before = server_.Requests().size();
    CZLClient client(&store, log_.get());
    host.client = &client;
    client.SetHost(&host);
    EXPECT_EQ(client.Connect("127.0.0.1", server_.port()), 0);
    EXPECT_EQ(client.Dispatch("signin", "{\"cookie\":\"c\"}", "signin", 0, 0), SendResult::kSent);
    EXPECT_TRUE(WaitUntil([&] {
      host.Pump();
      return store.IsSignedIn();
    }));
    EXPECT_TRUE(server_.Push(pair));
    EXPECT_TRUE(WaitUntil([&] { return host.notices() == pair.size(); }));
    host.Pump();
    // Every command answered and handed back, follow-ups (a new round
    // table's details) too.
    EXPECT_TRUE(WaitUntil([&] {
      host.Pump();
      return host.AllHandedBack() && host.results() == server_.Requests().size() - requests_before;
    }));
    out.total = store.message_list.TotalCount();
    if (!host.totals.empty()) out.shown_total = host.totals.back();
    for (const auto& entry : store.message_list.entries()) {
      out.unread += std::to_string(entry->type) + ":" + entry->id + "=" + std::to_string(entry->items().size()) + " ";
    }
    out.contacts = UnitedContactListToJson(store);
    out.friends = FriendListToJson(store.friend_groups, FriendListFilter());
    for (const char* key : {"42", kTable}) {
      std::string json;
      out.histories += store.history_cache.HistoryListToJson(key, -1, 20, &json) ? json : "none\n";
    }
    return out;
  }

  std::string dir_;
  std::unique_ptr<Logger> log_;
  zl_peer::TestServer server_;
};

TEST_F(NestedOrderTest, APairEndsAsHandedBackInOrder) {
  const struct {
    const char* name;
    Notices pair;
  } kPairs[] = {
      {"a chat and the own read of it", {FromFriend("301"), SelfRead("42")}},
      {"a chat and its sender removing the user", {FromFriend("302"), FriendRemoved(kFriend)}},
      {"a chat and a round-table chat", {FromFriend("303"), Chat(kOtherFriend, kTable, 2, "304")}},
      {"a round-table chat and the user leaving it", {Chat(kFriend, kTable, 2, "305"), LeftTable(kTable)}},
      {"a chat and the user's own answer from another device",
       {FromFriend("306"), Chat(kOwnId, "42", 1, "307")}},
      {"the own read of a conversation and a new chat in it", {SelfRead("42"), FromFriend("308")}},
      {"a chat and its conversation's history cleared",
       {FromFriend("309"), Extension(501002, R"({"to_id":"42","is_clean":1})")}},
      {"notice counts of 0 and a new system notice",
       {Extension(142, R"({"friend_notice":0,"sys_notice":0})"), Extension(52, R"({"message":"new"})")}},
      {"a friend request and the count that clears it",
       {Extension(1, R"({"from_name":"Li","message":"hi","t":1})"), Extension(142, R"({"friend_notice":0})")}},
      {"the community entry cleared and a new community notice",
       {Extension(501001, R"({"contact_id":"N24"})"), Extension(24, R"({"message":"club"})")}},
      {"members added to a new round table and a chat in it",
       {MembersAdded("T8"), Chat(kFriend, "T8", 2, "310")}},
  };
  for (const auto& p : kPairs) {
    SCOPED_TRACE(p.name);
    const Outcome in_order = Run(p.pair, Nesting::kInOrder);
    EXPECT_EQ(in_order.shown_total, in_order.total);
    for (Nesting nesting : {Nesting::kEverySlot, Nesting::kAlertSlot, Nesting::kTotalSlot}) {
      SCOPED_TRACE(NestingName(nesting));
      const Outcome nested = Run(p.pair, nesting);
      EXPECT_EQ(nested.total, in_order.total);
      EXPECT_EQ(nested.shown_total, in_order.total);
      EXPECT_EQ(nested.contacts, in_order.contacts);
      EXPECT_EQ(nested.friends, in_order.friends);
      EXPECT_EQ(nested.histories, in_order.histories);
      EXPECT_EQ(nested.unread, in_order.unread);
    }
  }
}

}  // namespace
