#include "store/message_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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
    bool held = entry != nullptr && !entry->items().empty() && entry->items().back().get() == item;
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
  EXPECT_EQ(list_.FindEntry(kTypeSystemNotice, "")->items().size(), 2u);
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

// The list as the plain walk it was: entries in order, each with the
// serials of its items. The index, the running total and the search for an
// item must answer as it does after every add, trade, removal and clearing.
TEST(MessageListIndex, AnswersAsTheWalkAfterEveryChange) {
  struct ModelEntry {
    int32_t type;
    std::string id;
    std::vector<uint64_t> serials;
  };
  struct Key {
    int32_t type;
    const char* id;
  };
  // Also keys that differ only in type or only in id.
  const Key keys[] = {{kTypeChat, "5"}, {kTypeRoundtable, "5"}, {kTypeRoundtable, "T1"},
                      {kTypeChat, "55"}, {kTypeSystemNotice, ""}, {kTypeAffairsNotice, ""}};
  constexpr size_t kKeys = sizeof(keys) / sizeof(keys[0]);

  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int32_t own_id = 100;
    MessageList list(&own_id);
    std::vector<ModelEntry> model;
    std::vector<uint64_t> given;  // every serial handed out, held or not
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const Key& key = keys[rng() % kKeys];
      const uint32_t roll = rng() % 100;
      auto at = std::find_if(model.begin(), model.end(), [&](const ModelEntry& e) {
        return e.type == key.type && e.id == key.id;
      });
      if (roll < 75) {
        std::unique_ptr<ListItem> item = std::make_unique<ChatMessageRecord>();
        ASSERT_TRUE(list.AddItem(key.type, item, key.id, false));
        if (at == model.end()) {
          model.push_back({key.type, key.id, {}});
        } else {
          std::swap(*at, model.back());
        }
        // Serials are the list's own: take the one it gave.
        const MessageListEntry* entry = list.FindEntry(key.type, key.id);
        ASSERT_NE(entry, nullptr);
        model.back().serials.push_back(entry->items().back()->list_serial);
        given.push_back(model.back().serials.back());
      } else if (roll < 97) {
        list.RemoveEntry(key.type, key.id);
        if (at != model.end()) model.erase(at);
      } else {
        list.Clear();
        model.clear();
      }

      size_t total = 0;
      ASSERT_EQ(list.entries().size(), model.size());
      for (size_t i = 0; i < model.size(); ++i) {
        const MessageListEntry& e = *list.entries()[i];
        EXPECT_EQ(e.type, model[i].type);
        EXPECT_EQ(e.id, model[i].id);
        std::vector<uint64_t> serials;
        for (const auto& item : e.items()) serials.push_back(item->list_serial);
        EXPECT_EQ(serials, model[i].serials);
        total += serials.size();
      }
      EXPECT_EQ(list.TotalCount(), static_cast<int32_t>(total));
      for (const Key& k : keys) {
        auto held = std::find_if(model.begin(), model.end(), [&](const ModelEntry& e) {
          return e.type == k.type && e.id == k.id;
        });
        const MessageListEntry* entry = list.FindEntry(k.type, k.id);
        ASSERT_EQ(entry != nullptr, held != model.end()) << k.type << " " << k.id;
        if (entry != nullptr) {
          EXPECT_EQ(entry, list.entries()[held - model.begin()].get());
        }
        for (uint64_t serial : given) {
          const bool want = held != model.end() &&
                            std::count(held->serials.begin(), held->serials.end(), serial) == 1;
          EXPECT_EQ(list.Holds(k.type, k.id, serial), want) << k.type << " " << k.id << " " << serial;
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
