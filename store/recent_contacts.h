// The conversations the own user had lately, each with its last message,
// unread count and pinned and notify flags, kept sorted: pinned first, then
// more unread, then later. Texts are in the ANSI code page.
//
// A contact is known by its type (the message list's types 0 to 5) and its
// key: the user id or tid for chats, a fixed "N.." key for each notice kind.
#ifndef ZELANI_STORE_RECENT_CONTACTS_H_
#define ZELANI_STORE_RECENT_CONTACTS_H_

#include <stdint.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/message_content.h"

class LocalStore;
class MessageList;
namespace im {
namespace chat {
class Chat;
}  // namespace chat
}  // namespace im

struct RecentContact {
  int32_t type = -1;
  std::string contact_id;
  std::string mid;   // the last message's id
  std::string body;  // the last message's or notice's text
  int32_t send_time = 0;  // seconds
  int32_t unread = 0;
  bool fix_contacts = false;  // pinned
  bool im_notify = true;
  int32_t at = 0;  // the server's value, kept as received
};

// The type codes of the server's contact list and of the answers: 1, 2, 10,
// 52, 24, 801001 for types 0 to 5. A code outside the table gives type -1;
// a type outside 0 to 5 gives code 0.
int32_t ContactTypeForCode(int32_t code);
int32_t ContactCodeForType(int32_t type);

// The key of the contact of `type` named by `id`: the id itself for chats,
// "N10", "N52", "N24" or "N801001" for the notice kinds, empty otherwise.
std::string ContactKeyForType(int32_t type, const std::string& id);

// True when `a` goes before `b`; false when either is null.
bool RecentContactOrder(const RecentContact* a, const RecentContact* b);

// Every sorting update costs O(log n) in the list's length plus O(k log n)
// for the k contacts moved or appended since the last one, while the order
// stays exactly the one a stable sort of the whole list would give.
class RecentContactList {
 private:
  // Where a contact stands: after every contact of a lower segment, then by
  // the order's fields as they were when it was placed, then by the tie.
  // Segment 0 holds the placed contacts; an appended contact goes into
  // segment 1, after them, until the next sorting update places it.
  struct Place {
    int32_t segment = 0;
    bool fix_contacts = false;
    int32_t unread = 0;
    int32_t send_time = 0;
    int64_t tie = 0;
  };
  struct Node {
    RecentContact contact;
    Place placed;
    bool moved = false;  // in moved_
  };
  struct PlaceOrder {
    using is_transparent = void;
    bool operator()(const Node* a, const Node* b) const;
    bool operator()(const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) const {
      return (*this)(a.get(), b.get());
    }
    bool operator()(const std::unique_ptr<Node>& a, const Node* b) const {
      return (*this)(a.get(), b);
    }
    bool operator()(const Node* a, const std::unique_ptr<Node>& b) const {
      return (*this)(a, b.get());
    }
  };
  using Order = std::set<std::unique_ptr<Node>, PlaceOrder>;

 public:
  // The contacts in list order, as a range of const RecentContact*.
  class Contacts {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = const RecentContact*;
      using difference_type = std::ptrdiff_t;
      using pointer = const value_type*;
      using reference = value_type;

      iterator() = default;
      explicit iterator(Order::const_iterator it) : it_(it) {}
      const RecentContact* operator*() const { return &(*it_)->contact; }
      iterator& operator++() {
        ++it_;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++it_;
        return old;
      }
      bool operator==(const iterator& other) const { return it_ == other.it_; }
      bool operator!=(const iterator& other) const { return it_ != other.it_; }

     private:
      Order::const_iterator it_;
    };
    using const_iterator = iterator;

    explicit Contacts(const Order& order) : order_(&order) {}
    iterator begin() const { return iterator(order_->begin()); }
    iterator end() const { return iterator(order_->end()); }
    size_t size() const { return order_->size(); }
    bool empty() const { return order_->empty(); }

   private:
    const Order* order_;
  };

  // The contact's order fields (pinned, unread, send_time) change only
  // through the list: it places each contact by the values it last saw.
  RecentContact* Find(int32_t type, const std::string& id) const;

  // Appends `contact` unless it is null (the list-fill of the first
  // download); no sort.
  void Append(std::unique_ptr<RecentContact> contact);

  // A contact of the server's list, into a list that may hold contacts the
  // session made itself: merged into the one of its type and key, else
  // appended; no sort. The server's pinned and notify flags and `at` hold;
  // the later last message wins (the server's on a tie), and the greater
  // unread count. Returns the contact the list holds.
  RecentContact* Merge(std::unique_ptr<RecentContact> contact);

  // Appends an empty contact of that type and key unless there is one; no
  // sort.
  void AddIfMissing(const std::string& id, int32_t type);

  void Remove(int32_t type, const std::string& id);

  // Sets unread to 0 in place; the next sorting update moves the contact.
  void ClearUnread(int32_t type, const std::string& id);

  void Clear();

  // A stable sort by RecentContactOrder.
  void Sort();

  // True when the list is not empty and every chat contact's user has a
  // profile and every round table has a name and a picture in `store`.
  bool IsComplete(const LocalStore& store) const;

  // A message the own user sent: body text (UTF-8, as sent), mid and time
  // become the contact's last message; unread stays. An empty `to_id` does
  // nothing; a tid ("T...") names a round table.
  void UpdateFromSentMessage(const std::string& to_id, const std::string& body_utf8,
                             const std::string& mid, int32_t send_time);

  // The same for a chat the own user sent from another device.
  void UpdateFromChat(const im::chat::Chat& chat);

  // An item just added to the message list under (type, id): its text and
  // time become the contact's last message and unread grows by one. A null
  // item does nothing.
  void UpdateFromItem(int32_t type, const ListItem* item, const std::string& id);

  Contacts contacts() const { return Contacts(order_); }

 private:
  using Key = std::pair<int32_t, std::string>;  // type, contact_id
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string>()(key.second) ^
             (static_cast<size_t>(key.first) * 0x9e3779b97f4a7c15ull);
    }
  };

  Node* FindNode(int32_t type, const std::string& id) const;
  Node* FindOrAppend(int32_t type, const std::string& key);
  // Appends `contact`, unplaced.
  Node* Add(std::unique_ptr<RecentContact> contact);
  // Notes that `node`'s order fields may differ from where it stands.
  void Touch(Node* node);

  Order order_;
  // The contacts of each type and contact_id, any order; more than one only
  // when the server's list repeats a contact.
  std::unordered_map<Key, std::vector<Node*>, KeyHash> by_key_;
  // The contacts appended or changed since the last sorting update.
  std::unordered_set<Node*> moved_;
  int64_t front_tie_ = 0;  // the least tie given; each new front goes below it
  int64_t back_tie_ = 0;   // the greatest tie given; each new back goes above it
};

// Feeds the message list the placeholders of `contact`'s unread count: as
// many new items of its type as the entry still lacks (the count is capped
// at kMaxUnreadPlaceholders), the last carrying the contact's last message.
// They are added without alerts; returns how many the list took.
constexpr int32_t kMaxUnreadPlaceholders = 999;
int32_t SeedUnreadPlaceholders(const RecentContact& contact, MessageList& list);

// The `united_contact_list` answer.
std::string UnitedContactListToJson(const LocalStore& store);

#endif  // ZELANI_STORE_RECENT_CONTACTS_H_
