#include "store/message_list.h"

#include <gtest/gtest.h>

#include "store/notice_items.h"

namespace {

// Records every call as one line, shared by several observers so that the
// order across observers shows.
struct CallLog {
  std::vector<std::string> calls;
};

class RecordingObserver : public CMessageListObserver {
 public:
  RecordingObserver(const char* name, CallLog* log, const MessageList* list)
      : name_(name), log_(log), list_(list) {}

  void OnItemAdded(int32_t type, ListItem* item, std::string id) override {
    // The item is already in its entry when the observer hears of it.
    const MessageListEntry* entry = list_->FindEntry(type, id);
    bool held = entry != nullptr && !entry->items.empty() && entry->items.back().get() == item;
    Log("added " + std::to_string(type) + " " + id + (held ? " held" : " missing"));
  }
  void OnEntryRemoved(int32_t type, std::string id) override {
    Log("removed " + std::to_string(type) + " " + id +
        (list_->FindEntry(type, id) == nullptr ? " gone" : " still there"));
  }
  void OnTotalChanged(int32_t total) override { Log("total " + std::to_string(total)); }

 private:
  void Log(const std::string& call) { log_->calls.push_back(name_ + ": " + call); }

  std::string name_;
  CallLog* log_;
  const MessageList* list_;
};

class MessageListTest : public ::testing::Test {
 protected:
  MessageListTest() : list_(&own_id_), a_("a", &log_, &list_), b_("b", &log_, &list_) {
    list_.AddObserver(&a_);
    list_.AddObserver(&b_);
  }

  bool Add(int32_t type, const std::string& id, bool notify = false) {
    std::unique_ptr<ListItem> item;
    if (type <= kTypeRoundtable) {
      item = std::make_unique<ChatMessageRecord>();
    } else if (type == kTypeAffairsNotice) {
      item = std::make_unique<AffairsNoticeItem>();
    } else {
      item = std::make_unique<SystemNoticeItem>();
    }
    return list_.AddItem(type, item, id, notify);
  }

  std::vector<std::string> Order() const {
    std::vector<std::string> ids;
    for (const auto& e : list_.entries()) ids.push_back(e->id);
    return ids;
  }

  std::vector<std::string> TakeCalls() { return std::move(log_.calls); }

  int32_t own_id_ = 100;
  CallLog log_;
  MessageList list_;
  RecordingObserver a_;
  RecordingObserver b_;
};

using V = std::vector<std::string>;

TEST_F(MessageListTest, RefusalsChangeNothingAndTellNobody) {
  ASSERT_TRUE(Add(kTypeChat, "5"));
  TakeCalls();
  std::unique_ptr<ListItem> none;
  EXPECT_FALSE(list_.AddItem(kTypeChat, none, "7", true));
  EXPECT_FALSE(Add(kTypeChat, "", true));
  EXPECT_FALSE(Add(kTypeRoundtable, "", true));
  EXPECT_FALSE(Add(kTypeChat, "100", true));
  EXPECT_FALSE(Add(kTypeChat, "100abc", true));  // read like a number
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(list_.TotalCount(), 1);
  EXPECT_EQ(Order(), V({"5"}));

  // The refused item stays with the caller.
  std::unique_ptr<ListItem> mine = std::make_unique<ChatMessageRecord>();
  EXPECT_FALSE(list_.AddItem(kTypeChat, mine, "100", true));
  EXPECT_NE(mine, nullptr);

  // The own id is a chat with oneself only for one-to-one chats.
  EXPECT_TRUE(Add(kTypeRoundtable, "100"));
}

TEST_F(MessageListTest, NoticeKindsShareOneEntry) {
  EXPECT_TRUE(Add(kTypeSystemNotice, ""));
  EXPECT_TRUE(Add(kTypeSystemNotice, ""));
  EXPECT_TRUE(Add(kTypeAffairsNotice, ""));
  ASSERT_EQ(list_.entries().size(), 2u);
  EXPECT_EQ(list_.FindEntry(kTypeSystemNotice, "")->items.size(), 2u);
  EXPECT_EQ(list_.TotalCount(), 3);
}

TEST_F(MessageListTest, TheReceivingEntryTradesPlacesWithTheLast) {
  const struct {
    const char* add;
    V order;
  } steps[] = {
      {"A", {"A"}},
      {"B", {"A", "B"}},
      {"C", {"A", "B", "C"}},
      {"A", {"C", "B", "A"}},  // A and C trade places; B stays
      {"A", {"C", "B", "A"}},
      {"C", {"A", "B", "C"}},
      {"D", {"A", "B", "C", "D"}},
      {"B", {"A", "D", "C", "B"}},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(Add(kTypeRoundtable, s.add));
    EXPECT_EQ(Order(), s.order) << "after " << s.add;
  }
  // The same id under another type is another entry.
  ASSERT_TRUE(Add(kTypeChat, "7"));
  ASSERT_TRUE(Add(kTypeRoundtable, "7"));
  EXPECT_EQ(list_.entries().size(), 6u);
}

TEST_F(MessageListTest, ObserverSequences) {
  ASSERT_TRUE(Add(kTypeChat, "5", false));
  EXPECT_EQ(TakeCalls(), V({"a: total 1", "b: total 1"}));

  ASSERT_TRUE(Add(kTypeChat, "5", true));
  EXPECT_EQ(TakeCalls(), V({"a: added 0 5 held", "b: added 0 5 held", "a: total 2", "b: total 2"}));

  ASSERT_TRUE(Add(kTypeFriendVerify, "", true));
  TakeCalls();
  list_.RemoveEntry(kTypeChat, "5");
  EXPECT_EQ(TakeCalls(), V({"a: removed 0 5 gone", "b: removed 0 5 gone", "a: total 1",
                            "b: total 1"}));

  list_.RemoveEntry(kTypeChat, "5");
  list_.RemoveEntry(kTypeRoundtable, "");
  EXPECT_TRUE(TakeCalls().empty());

  ASSERT_TRUE(Add(kTypeAffairsNotice, ""));
  TakeCalls();
  list_.Clear();
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(list_.entries().empty());
  EXPECT_EQ(list_.TotalCount(), 0);
}

TEST_F(MessageListTest, RemovingKeepsTheOrderOfTheOthers) {
  for (const char* id : {"A", "B", "C", "D"}) ASSERT_TRUE(Add(kTypeRoundtable, id));
  list_.RemoveEntry(kTypeRoundtable, "B");
  EXPECT_EQ(Order(), V({"A", "C", "D"}));
  // The entry's own id passed back in is safe to use after the entry is gone.
  const std::string& own = list_.FindEntry(kTypeRoundtable, "C")->id;
  list_.RemoveEntry(kTypeRoundtable, own);
  EXPECT_EQ(Order(), V({"A", "D"}));
  EXPECT_EQ(log_.calls.back(), "b: total 2");
}

// An observer that removes the entry while it is told of the item, as a
// host handing back a read notice from within its alert does: the
// observers after it are not handed the item that went, also when a new
// item has taken the entry (and, freed and allocated again, maybe the
// address) of the old one.
TEST(MessageListObservers, AnItemRemovedWhileItIsTold) {
  struct Remover : CMessageListObserver {
    explicit Remover(MessageList* list, bool replace) : list(list), replace(replace) {}
    void OnItemAdded(int32_t type, ListItem* /*item*/, std::string id) override {
      list->RemoveEntry(type, id);
      if (!replace) return;
      std::unique_ptr<ListItem> next = std::make_unique<ChatMessageRecord>();
      list->AddItem(type, next, id, false);
    }
    MessageList* list;
    bool replace;
  };
  const struct {
    bool replace;
    std::vector<std::string> after;
  } kCases[] = {
      {false, {"b: removed 0 5 gone", "b: total 0", "b: total 0"}},
      {true, {"b: removed 0 5 gone", "b: total 0", "b: total 1", "b: total 1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.replace ? "replaced" : "removed");
    int32_t own_id = 100;
    CallLog log;
    MessageList list(&own_id);
    Remover remover(&list, c.replace);
    RecordingObserver after("b", &log, &list);
    list.AddObserver(&remover);
    list.AddObserver(&after);
    std::unique_ptr<ListItem> item = std::make_unique<ChatMessageRecord>();
    EXPECT_TRUE(list.AddItem(kTypeChat, item, "5", true));
    EXPECT_EQ(log.calls, c.after);
  }
}

}  // namespace
