// The conversations the own user had lately, each with its last message,
// unread count and pinned and notify flags, kept sorted: pinned first, then
// more unread, then later. Texts are in the ANSI code page.
//
// A contact is known by its type (the message list's types 0 to 5) and its
// key: the user id or tid for chats, a fixed "N.." key for each notice kind.
#ifndef ZELANI_STORE_RECENT_CONTACTS_H_
#define ZELANI_STORE_RECENT_CONTACTS_H_

#include <stdint.h>

#include <memory>
#include <string>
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

class RecentContactList {
 public:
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

  void Clear() { contacts_.clear(); }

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

  const std::vector<std::unique_ptr<RecentContact>>& contacts() const { return contacts_; }

 private:
  RecentContact& FindOrAppend(int32_t type, const std::string& key);

  std::vector<std::unique_ptr<RecentContact>> contacts_;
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
