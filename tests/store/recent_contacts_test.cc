#include "store/recent_contacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/text.h"
#include "im/im_chat.pb.h"
#include "store/local_store.h"
#include "store/notice_items.h"

namespace {

// The defaults give an unpinned contact with nothing unread at time 0, so a test names only the
// fields that decide its case. The id is stored as given and not derived from the type, so a
// notice needs its full key, such as "N801001".
std::unique_ptr<RecentContact> Contact(int32_t type, const std::string& id, int32_t unread = 0,
                                       int32_t send_time = 0, bool pinned = false) {
  auto c = std::make_unique<RecentContact>();
  c->type = type;
  c->contact_id = id;
  c->unread = unread;
  c->send_time = send_time;
  c->fix_contacts = pinned;
  return c;
}

std::vector<std::string> Ids(const RecentContactList& list) {
  std::vector<std::string> ids;
  for (const auto& c : list.contacts()) ids.push_back(c->contact_id);
  return ids;
}

using V = std::vector<std::string>;

TEST(RecentContacts, TypesAndKeys) {
  // Types 0 and 1 keep the id as their key. Types 2 to 5 ignore it and use "N" plus their code, so
  // each has a single conversation. Unknown types give code 0 and an empty key.
  const struct {
    int32_t type;
    int32_t code;
    const char* key;  // for the id "42"
  } cases[] = {
      {0, 1, "42"}, {1, 2, "42"}, {2, 10, "N10"}, {3, 52, "N52"},
      {4, 24, "N24"}, {5, 801001, "N801001"}, {7, 0, ""}, {-1, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContactKeyForType(c.type, "42"), c.key) << c.type;
    EXPECT_EQ(ContactCodeForType(c.type), c.code) << c.type;
    // Code 0 is shared by the unknown types 7 and -1, so it cannot lead back to either; only real
    // codes are checked for the round trip.
    if (c.code != 0) {
      EXPECT_EQ(ContactTypeForCode(c.code), c.type);
    }
  }
  EXPECT_EQ(ContactTypeForCode(0), -1);
  EXPECT_EQ(ContactTypeForCode(3), -1);
}

TEST(RecentContacts, Order) {
  // Each contact differs from the defaults in one field, so each comparison isolates one level:
  // pinned first, then unread, then the later send time.
  RecentContact pinned, unread5, later, earlier;
  pinned.fix_contacts = true;
  unread5.unread = 5;
  later.send_time = 200;
  earlier.send_time = 100;
  EXPECT_TRUE(RecentContactOrder(&pinned, &unread5));
  EXPECT_FALSE(RecentContactOrder(&unread5, &pinned));
  EXPECT_TRUE(RecentContactOrder(&unread5, &later));
  EXPECT_TRUE(RecentContactOrder(&later, &earlier));
  // A sort comparator has to be strict, so a contact does not come before itself. A null on either
  // side gives false as well.
  EXPECT_FALSE(RecentContactOrder(&later, &later));
  EXPECT_FALSE(RecentContactOrder(nullptr, &later));
  EXPECT_FALSE(RecentContactOrder(&later, nullptr));

  // The sort is stable: equal contacts keep their order.
  RecentContactList list;
  // e1, e2 and e3 tie on every level. "pin" leads in spite of time 1, and "unread" at time 0 still
  // beats "late" at 300.
  list.Append(Contact(0, "e1", 0, 100));
  list.Append(Contact(0, "late", 0, 300));
  list.Append(Contact(0, "e2", 0, 100));
  list.Append(Contact(0, "pin", 0, 1, true));
  list.Append(Contact(0, "unread", 2, 0));
  list.Append(Contact(0, "e3", 0, 100));
  // The null must be gone by the time Ids() runs, since that helper dereferences each element; six
  // ids are expected from seven calls.
  list.Append(nullptr);
  list.Sort();
  EXPECT_EQ(Ids(list), V({"pin", "unread", "late", "e1", "e2", "e3"}));
}

TEST(RecentContacts, FindAddRemove) {
  RecentContactList list;
  // The second ("9", 0) finds its key and adds nothing, while type 1 with the same id is a contact
  // of its own. Type 3 turns both "ignored" and "other" into "N52", so five calls leave three
  // contacts.
  list.AddIfMissing("9", 0);
  list.AddIfMissing("9", 0);
  list.AddIfMissing("9", 1);
  list.AddIfMissing("ignored", 3);
  list.AddIfMissing("other", 3);
  EXPECT_EQ(Ids(list), V({"9", "9", "N52"}));
  ASSERT_NE(list.Find(3, "anything"), nullptr);
  EXPECT_EQ(list.Find(0, "09"), nullptr);  // keys compare byte for byte
  // Removal matches type and key together, so the round table "9" stays.
  list.Remove(0, "9");
  EXPECT_EQ(list.Find(0, "9"), nullptr);
  ASSERT_NE(list.Find(1, "9"), nullptr);
  list.Remove(0, "9");  // absent: nothing
  EXPECT_EQ(list.contacts().size(), 2u);
}

// The server's contacts merged into those the session made itself: each
// contact once, the later last message, the greater unread count, the
// server's flags.
TEST(RecentContacts, MergeKeepsEachContactOnce) {
  RecentContactList list;
  list.UpdateFromSentMessage("7", "sent here", "m-local", 200);
  list.UpdateFromSentMessage("8", "sent here too", "m-local", 100);
  auto from_server = [](const std::string& id, int32_t send_time, int32_t unread) {
    auto c = Contact(0, id, unread, send_time, true);
    c->body = "from the server";
    c->mid = "m-server";
    c->im_notify = false;
    c->at = 3;
    return c;
  };
  list.Find(0, "8")->unread = 4;         // more than the server counts
  list.Merge(from_server("7", 150, 2));  // older than the one sent here
  list.Merge(from_server("8", 300, 1));  // newer
  list.Merge(from_server("9", 50, 1));   // only the server's
  EXPECT_EQ(Ids(list), V({"7", "8", "9"}));
  const RecentContact* seven = list.Find(0, "7");
  EXPECT_EQ(seven->body, "sent here");
  EXPECT_EQ(seven->mid, "m-local");
  EXPECT_EQ(seven->send_time, 200);
  EXPECT_EQ(seven->unread, 2);
  EXPECT_TRUE(seven->fix_contacts);
  EXPECT_FALSE(seven->im_notify);
  EXPECT_EQ(seven->at, 3);
  const RecentContact* eight = list.Find(0, "8");
  EXPECT_EQ(eight->body, "from the server");
  EXPECT_EQ(eight->mid, "m-server");
  EXPECT_EQ(eight->send_time, 300);
  EXPECT_EQ(eight->unread, 4);
}

TEST(RecentContacts, Updates) {
  RecentContactList list;
  list.Append(Contact(0, "7", 0, 50));
  // An empty id names no conversation, so no contact is created.
  list.UpdateFromSentMessage("", "x", "m", 1);
  EXPECT_EQ(list.contacts().size(), 1u);

  // The type follows from the form of the id: "T1" becomes a round table, a plain number a chat.
  // The text arrives as UTF-8 and is kept as ANSI, hence the conversion back in the check.
  list.UpdateFromSentMessage("T1", "你好 {/:source pc=a sh=b}", "m1", 100);
  // This pointer is used again after later updates. That works because the list holds its contacts
  // by pointer, so sorting does not move the records themselves.
  RecentContact* table = list.Find(1, "T1");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(AnsiToUtf8(table->body), "你好 {/:source pc=a sh=b}");
  EXPECT_EQ(table->mid, "m1");
  EXPECT_EQ(table->unread, 0);
  EXPECT_EQ(Ids(list), V({"T1", "7"}));

  list.Find(0, "7")->unread = 3;
  // Time 10 is far below T1's 100, so "7" can only move ahead through its unread count of 3.
  list.UpdateFromSentMessage("7", "hi", "m2", 10);
  EXPECT_EQ(list.Find(0, "7")->unread, 3);  // sending does not touch unread
  EXPECT_EQ(Ids(list), V({"7", "T1"}));

  // Notices: the first creates the conversation, the next raises unread.
  SystemNoticeItem notice;
  notice.message = "sys";
  notice.send_time = 5;
  // The id is empty because a notice's key comes from its type alone.
  list.UpdateFromItem(kTypeSystemNotice, &notice, "");
  RecentContact* sys = list.Find(kTypeSystemNotice, "");
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->type, 3);
  EXPECT_EQ(sys->contact_id, "N52");
  EXPECT_EQ(sys->unread, 1);
  EXPECT_EQ(sys->body, "sys");
  list.UpdateFromItem(kTypeSystemNotice, &notice, "");
  EXPECT_EQ(sys->unread, 2);
  EXPECT_EQ(Ids(list), V({"7", "N52", "T1"}));

  // ClearUnread keeps the place; the next sorting update moves it.
  list.ClearUnread(0, "7");
  EXPECT_EQ(Ids(list), V({"7", "N52", "T1"}));
  ChatMessageRecord chat;
  ContentSegment text, voice;
  text.payload = std::string("hey");
  voice.payload = VoiceRecord();
  chat.segments = {text, voice};
  chat.mid = "m3";
  chat.send_time = 1;
  // The body joins the segments in order, with a fixed marker in place of the voice. This update
  // also sorts, so "7", cleared above, drops from first to last.
  list.UpdateFromItem(kTypeRoundtable, &chat, "T1");
  EXPECT_EQ(Ids(list), V({"N52", "T1", "7"}));
  EXPECT_EQ(AnsiToUtf8(table->body), "hey[语音]");
  EXPECT_EQ(table->mid, "m3");

  // A notice conversation's mid becomes empty; a friend notice shows its text.
  sys->mid = "old";
  list.UpdateFromItem(kTypeSystemNotice, &notice, "");
  EXPECT_EQ(sys->mid, "");
  FriendVerifyItem friend_item;
  friend_item.from_name = "Li";
  friend_item.t = 10;
  list.UpdateFromItem(kTypeFriendVerify, &friend_item, "");
  EXPECT_EQ(AnsiToUtf8(list.Find(kTypeFriendVerify, "")->body), "Li你们已经成为好友");

  // An unread count from the server at the top of the range stays there.
  sys->unread = INT32_MAX;
  // One more would overflow a signed 32-bit count, which is undefined behaviour, so the count has
  // to saturate.
  list.UpdateFromItem(kTypeSystemNotice, &notice, "");
  EXPECT_EQ(sys->unread, INT32_MAX);

  size_t before = list.contacts().size();
  list.UpdateFromItem(kTypeSystemNotice, nullptr, "");
  EXPECT_EQ(list.contacts().size(), before);
}

TEST(RecentContacts, ChatSentFromAnotherDevice) {
  RecentContactList list;
  list.Append(Contact(0, "8", 1, 2000000));
  im::chat::Chat chat;
  chat.set_to_id("42");
  chat.set_mid("m.7");
  // The value needs 64 bits and is a thousand times finer than send_time: 3000000999 / 1000 drops
  // the remainder and gives 3000000.
  chat.set_from_time(int64_t{3000000999});
  chat.mutable_message()->set_b("晚安 {/:source pc=a sh=b}");
  // The conversation is filed under the recipient, since the own user wrote the message; for the
  // same reason nothing becomes unread.
  list.UpdateFromChat(chat);
  const RecentContact* c = list.Find(kTypeChat, "42");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(AnsiToUtf8(c->body), "晚安 {/:source pc=a sh=b}");
  EXPECT_EQ(c->mid, "m.7");
  EXPECT_EQ(c->send_time, 3000000);
  EXPECT_EQ(c->unread, 0);
  EXPECT_EQ(Ids(list), V({"8", "42"}));  // unread before time

  chat.set_to_id("T3");
  list.UpdateFromChat(chat);
  EXPECT_NE(list.Find(kTypeRoundtable, "T3"), nullptr);
}

// The list as it was kept before it placed contacts incrementally: a vector
// stable-sorted on every sorting update, searched from the front.
class ReferenceList {
 public:
  RecentContact* Find(int32_t type, const std::string& id) const {
    std::string key = ContactKeyForType(type, id);
    for (const auto& c : contacts_) {
      if (c->type == type && c->contact_id == key) return c.get();
    }
    return nullptr;
  }
  void Append(std::unique_ptr<RecentContact> c) {
    if (c) contacts_.push_back(std::move(c));
  }
  void Merge(std::unique_ptr<RecentContact> c) {
    RecentContact* held = Find(c->type, c->contact_id);
    if (held == nullptr) {
      contacts_.push_back(std::move(c));
      return;
    }
    if (c->send_time >= held->send_time) {
      held->body = c->body;
      held->mid = c->mid;
      held->send_time = c->send_time;
    }
    held->unread = std::max(held->unread, c->unread);
    held->fix_contacts = c->fix_contacts;
    held->im_notify = c->im_notify;
    held->at = c->at;
  }
  void AddIfMissing(const std::string& id, int32_t type) {
    if (Find(type, id) == nullptr) Append(Contact(type, ContactKeyForType(type, id)));
  }
  void Remove(int32_t type, const std::string& id) {
    RecentContact* found = Find(type, id);
    if (found == nullptr) return;
    contacts_.erase(std::find_if(contacts_.begin(), contacts_.end(),
                                 [found](const auto& c) { return c.get() == found; }));
  }
  void ClearUnread(int32_t type, const std::string& id) {
    if (RecentContact* c = Find(type, id)) c->unread = 0;
  }
  void Clear() { contacts_.clear(); }
  void Sort() {
    std::stable_sort(contacts_.begin(), contacts_.end(),
                     [](const auto& a, const auto& b) { return RecentContactOrder(a.get(), b.get()); });
  }
  // The three updates, given the last message each takes.
  void Update(int32_t type, const std::string& key, const std::string& body, const std::string& mid,
              int32_t send_time, bool counts_unread) {
    RecentContact* c = Find(type, key);
    if (c == nullptr) {
      Append(Contact(type, key));
      c = contacts_.back().get();
    }
    c->body = body;
    c->mid = mid;
    c->send_time = send_time;
    if (counts_unread) ++c->unread;
    Sort();
  }
  const std::vector<std::unique_ptr<RecentContact>>& contacts() const { return contacts_; }

 private:
  std::vector<std::unique_ptr<RecentContact>> contacts_;
};

// Seeded random runs of every operation over a few contacts with few
// distinct times and counts, so that ties, repeated contacts and the places
// a read notice leaves unsorted come up often; after every step the order,
// every field and what Find gives must match the reference.
TEST(RecentContacts, OrderMatchesAStableSortOfTheWholeList) {
  const std::vector<std::pair<int32_t, std::string>> keys = {
      {0, "1"}, {0, "2"}, {0, "3"}, {0, "4"}, {0, "5"}, {0, "6"}, {1, "T1"}, {1, "T2"},
      {2, ""},  {3, ""},  {3, "x"}, {4, ""},  {5, ""},  {-1, ""}, {7, "q"},
  };
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    // Small runs keep the list short and ties dense; some use every key.
    const int key_count = 3 + static_cast<int>(seed % (keys.size() - 2));
    RecentContactList list;
    ReferenceList ref;
    std::string trace;
    for (int step = 0; step < 250; ++step) {
      const auto& [type, id] = keys[pick(key_count)];
      const int32_t time = 100 * pick(3);
      auto random_contact = [&] {
        // The id as the server gives it: a notice's key, or now and then not.
        auto c = Contact(type, pick(4) == 0 ? id : ContactKeyForType(type, id), pick(3), time,
                         pick(4) == 0);
        c->mid = "m" + std::to_string(step);
        c->im_notify = pick(2) == 0;
        c->at = pick(3);
        return c;
      };
      const int op = pick(22);
      trace += std::to_string(op) + ":" + std::to_string(type) + "/" + id + "@" +
               std::to_string(time) + " ";
      if (op < 2) {
        auto c = random_contact();
        ref.Append(std::make_unique<RecentContact>(*c));
        list.Append(std::move(c));
      } else if (op < 5) {
        auto c = random_contact();
        ref.Merge(std::make_unique<RecentContact>(*c));
        list.Merge(std::move(c));
      } else if (op < 6) {
        list.AddIfMissing(id, type);
        ref.AddIfMissing(id, type);
      } else if (op < 8) {
        list.Remove(type, id);
        ref.Remove(type, id);
      } else if (op < 11) {
        list.ClearUnread(type, id);
        ref.ClearUnread(type, id);
      } else if (op < 12) {
        list.Sort();
        ref.Sort();
      } else if (op < 14) {
        if (type != kTypeChat && type != kTypeRoundtable) continue;
        const std::string mid = "s" + std::to_string(step);
        list.UpdateFromSentMessage(id, "sent", mid, time);
        ref.Update(type, id, "sent", mid, time, false);
      } else if (op < 15) {
        if (type != kTypeChat && type != kTypeRoundtable) continue;
        im::chat::Chat chat;
        chat.set_to_id(id);
        chat.set_mid("c" + std::to_string(step));
        chat.set_from_time(int64_t{time} * 1000 + 999);
        chat.mutable_message()->set_b("other device");
        list.UpdateFromChat(chat);
        ref.Update(type, id, "other device", chat.mid(), time, false);
      } else if (op < 21) {
        if (type == kTypeChat || type == kTypeRoundtable) {
          ChatMessageRecord chat;
          ContentSegment text;
          text.payload = std::string("hi");
          chat.segments = {text};
          chat.mid = "i" + std::to_string(step);
          chat.send_time = time;
          list.UpdateFromItem(type, &chat, id);
          ref.Update(type, id, MessagePreviewText(chat), chat.mid, time, true);
        } else if (type == kTypeSystemNotice) {
          SystemNoticeItem notice;
          notice.message = "n";
          notice.send_time = time;
          list.UpdateFromItem(type, &notice, id);
          ref.Update(type, ContactKeyForType(type, id), "n", "", time, true);
        } else {
          // No text the list can read from this item: empty, at time 0.
          ChatMessageRecord other;
          list.UpdateFromItem(type, &other, id);
          ref.Update(type, ContactKeyForType(type, id), "", "", 0, true);
        }
      } else if (pick(4) == 0) {
        list.Clear();
        ref.Clear();
      }

      std::vector<const RecentContact*> got(list.contacts().begin(), list.contacts().end());
      ASSERT_EQ(got.size(), ref.contacts().size()) << "seed " << seed << ": " << trace;
      for (size_t i = 0; i < got.size(); ++i) {
        const RecentContact& a = *got[i];
        const RecentContact& b = *ref.contacts()[i];
        ASSERT_TRUE(a.type == b.type && a.contact_id == b.contact_id && a.unread == b.unread &&
                    a.send_time == b.send_time && a.fix_contacts == b.fix_contacts &&
                    a.mid == b.mid && a.body == b.body && a.im_notify == b.im_notify && a.at == b.at)
            << "seed " << seed << " at " << i << ": " << trace;
      }
      for (const auto& [t, k] : keys) {
        const RecentContact* a = list.Find(t, k);
        const RecentContact* b = ref.Find(t, k);
        ASSERT_EQ(a == nullptr, b == nullptr) << "seed " << seed << ": " << trace;
        if (a == nullptr) continue;
        size_t ai = std::find(got.begin(), got.end(), a) - got.begin();
        size_t bi = 0;
        while (ref.contacts()[bi].get() != b) ++bi;
        ASSERT_EQ(ai, bi) << "seed " << seed << " finding " << t << "/" << k << ": " << trace;
      }
    }
  }
}

// The store belongs to user 1 and knows friend 20 in group 3 and round table T5. Both have a name
// and a face, which is what makes a contact for them complete.
class RecentContactsInStore : public ::testing::Test {
 protected:
  RecentContactsInStore() {
    store_.SetAccount(1, "", "", "", 0, "");
    store_.friend_groups.AddGroup(3, "g", 0);
    auto user = std::make_unique<UserRecord>();
    user->user_id = 20;
    user->group_id = 3;
    user->user_name = Utf8ToAnsi("张三");
    user->nick_name = "zs";
    user->face = "face20";
    user->is_forever = true;
    // The result of FindGroup is used unchecked, so group 3 has to be added before this line.
    store_.friend_groups.FindGroup(3)->AddMember(user, false);
    auto table = std::make_unique<RoundtableRecord>();
    table->tid = "T5";
    table->name = Utf8ToAnsi("圆桌");
    table->face_l = "t.png";
    store_.roundtables.AddUnique(table);
  }

  LocalStore store_;
};

TEST_F(RecentContactsInStore, IsComplete) {
  RecentContactList& list = store_.recent_contacts;
  // An empty list counts as incomplete. A notice, in contrast, needs no record in the store, so
  // one alone is enough.
  EXPECT_FALSE(list.IsComplete(store_));
  list.Append(Contact(kTypeAffairsNotice, "N801001"));
  EXPECT_TRUE(list.IsComplete(store_));
  list.Append(Contact(kTypeChat, "20"));
  list.Append(Contact(kTypeRoundtable, "T5"));
  EXPECT_TRUE(list.IsComplete(store_));

  UserRecord* user = store_.FindUser(20);
  // Each missing field is put back before the next is cleared, so every failure below has a single
  // cause.
  user->face.clear();
  EXPECT_FALSE(list.IsComplete(store_));
  user->face = "f";
  store_.FindRoundtable("T5")->name.clear();
  EXPECT_FALSE(list.IsComplete(store_));
  store_.FindRoundtable("T5")->name = "n";
  list.Append(Contact(kTypeChat, "21"));  // unknown user
  EXPECT_FALSE(list.IsComplete(store_));
  list.Remove(kTypeChat, "21");
  list.Append(Contact(kTypeRoundtable, "T6"));  // unknown round table
  EXPECT_FALSE(list.IsComplete(store_));
}

TEST_F(RecentContactsInStore, UnitedContactListAnswer) {
  // With no contacts the "list" key is left out altogether and only the count of 0 is written.
  EXPECT_EQ(UnitedContactListToJson(store_),
            "{\"code\":0,\"data\":{\"count\":0},\"message\":\"\",\"state\":1}\n");

  RecentContactList& list = store_.recent_contacts;
  auto chat = Contact(kTypeChat, "20", 2, 300);
  chat->body = Utf8ToAnsi("晚安");
  chat->fix_contacts = true;
  list.Append(std::move(chat));
  // The store has no user 21; the answer still lists the contact, with empty names and face.
  list.Append(Contact(kTypeChat, "21", 0, 200));
  auto table = Contact(kTypeRoundtable, "T5", 0, 100);
  table->at = 4;
  table->im_notify = false;
  list.Append(std::move(table));
  list.Append(Contact(kTypeAffairsNotice, "N801001", 1, 50));
  // An unknown type is written in the short form of a notice, with code 0 as its type.
  list.Append(Contact(-1, "", 0, 0));

  // Contacts appear in the order they were appended: N801001 has an unread message and would
  // precede 21 after a sort. The types are written as codes, so 0 becomes 1 and 1 becomes 2.
  // Friend 20 shows the nickname "zs" in both name fields, and is_forever makes is_vip true.
  EXPECT_EQ(UnitedContactListToJson(store_),
            "{\"code\":0,\"data\":{\"count\":5,\"list\":["
            "{\"body\":\"晚安\",\"contact_id\":\"20\",\"face_l\":\"face20\",\"fix_contacts\":1,"
            "\"friend_id\":0,\"friend_name\":\"zs\",\"friend_remark\":\"zs\",\"from_id\":0,"
            "\"im_notify\":1,\"is_vip\":true,\"send_time\":300,\"type\":1,\"unread\":2},"
            "{\"body\":\"\",\"contact_id\":\"21\",\"face_l\":\"\",\"fix_contacts\":0,"
            "\"friend_id\":0,\"friend_name\":\"\",\"friend_remark\":\"\",\"from_id\":0,"
            "\"im_notify\":1,\"is_vip\":false,\"send_time\":200,\"type\":1,\"unread\":0},"
            "{\"at\":4,\"body\":\"\",\"contact_id\":\"T5\",\"face_l\":\"t.png\",\"fix_contacts\":0,"
            "\"from_id\":0,\"im_notify\":0,\"name\":\"圆桌\",\"send_time\":100,\"tid\":\"T5\","
            "\"type\":2,\"unread\":0},"
            "{\"body\":\"\",\"contact_id\":\"N801001\",\"fix_contacts\":0,\"im_notify\":1,"
            "\"send_time\":50,\"type\":801001,\"unread\":1},"
            "{\"body\":\"\",\"contact_id\":\"\",\"fix_contacts\":0,\"im_notify\":1,"
            "\"send_time\":0,\"type\":0,\"unread\":0}"
            "]},\"message\":\"\",\"state\":1}\n");
}

TEST_F(RecentContactsInStore, SeedingFillsTheGapOnly) {
  MessageList& messages = store_.message_list;
  RecentContact table;
  table.type = kTypeRoundtable;
  table.contact_id = "T5";
  table.unread = 3;
  table.body = "last";
  table.mid = "m9";
  table.send_time = 900;
  EXPECT_EQ(SeedUnreadPlaceholders(table, messages), 3);
  const MessageListEntry* entry = messages.FindEntry(kTypeRoundtable, "T5");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->items().size(), 3u);
  auto* first = dynamic_cast<ChatMessageRecord*>(entry->items()[0].get());
  auto* third = dynamic_cast<ChatMessageRecord*>(entry->items()[2].get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(first->segments.empty());
  EXPECT_EQ(first->mid, "");
  ASSERT_EQ(third->segments.size(), 1u);
  EXPECT_EQ(std::get<std::string>(third->segments[0].payload), "last");
  EXPECT_EQ(third->mid, "m9");
  EXPECT_EQ(third->send_time, 900);

  // Seeding again adds nothing; a higher count adds only the difference.
  EXPECT_EQ(SeedUnreadPlaceholders(table, messages), 0);
  table.unread = 4;
  EXPECT_EQ(SeedUnreadPlaceholders(table, messages), 1);
  EXPECT_EQ(entry->items().size(), 4u);

  // Notices go under the empty id; the count is capped.
  RecentContact sys;
  sys.type = kTypeSystemNotice;
  sys.contact_id = "N52";
  sys.unread = 5000;
  sys.body = "b";
  EXPECT_EQ(SeedUnreadPlaceholders(sys, messages), kMaxUnreadPlaceholders);
  const MessageListEntry* notices = messages.FindEntry(kTypeSystemNotice, "");
  ASSERT_NE(notices, nullptr);
  auto* last = dynamic_cast<SystemNoticeItem*>(notices->items().back().get());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->message, "b");
  EXPECT_EQ(last->t, 52);

  RecentContact none, unknown, self;
  none.type = kTypeChat;
  none.contact_id = "20";
  unknown.type = 9;
  unknown.unread = 2;
  self.type = kTypeChat;
  self.contact_id = "1";  // the own user: the list refuses, nothing leaks
  self.unread = 2;
  EXPECT_EQ(SeedUnreadPlaceholders(none, messages), 0);
  EXPECT_EQ(SeedUnreadPlaceholders(unknown, messages), 0);
  EXPECT_EQ(SeedUnreadPlaceholders(self, messages), 0);
}

}  // namespace
