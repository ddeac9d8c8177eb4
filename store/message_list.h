// The unread items of the signed-in user, one entry per conversation: chats
// per user and per round table (by id), and one entry for each kind of
// notice (empty id). The entry that last received an item is the last one.
//
// Observers are told synchronously, after the list has changed, in the order
// they were added: of an added item (when the caller asks), of a removed
// entry, and of the new unread total after every add and removal. Clear()
// tells nobody. An observer that lets the list change while it is told is
// done with the item it was given first, and the observers after it are
// told of the item only while the list still holds it.
#ifndef ZELANI_STORE_MESSAGE_LIST_H_
#define ZELANI_STORE_MESSAGE_LIST_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "store/message_content.h"

class CMessageListObserver {
 public:
  // `item` is still owned by the list; its record type follows `type`.
  virtual void OnItemAdded(int32_t /*type*/, ListItem* /*item*/, std::string /*id*/) {}
  virtual void OnEntryRemoved(int32_t /*type*/, std::string /*id*/) {}
  virtual void OnTotalChanged(int32_t /*total*/) {}

 protected:
  // Observers are never deleted through this interface.
  ~CMessageListObserver() = default;
};

struct MessageListEntry {
  MessageListEntry(int32_t type, const std::string& id) : type(type), id(id) {}

  void DeleteItems() { items.clear(); }

  int32_t type;
  std::string id;
  std::vector<std::unique_ptr<ListItem>> items;  // oldest first
};

class MessageList {
 public:
  // `own_user_id` is read at every add: chats with oneself never enter.
  explicit MessageList(const int32_t* own_user_id) : own_user_id_(own_user_id) {}
  MessageList(const MessageList&) = delete;
  MessageList& operator=(const MessageList&) = delete;

  // Takes `item` into the entry (type, id), which becomes the last entry: an
  // existing entry trades places with the last one, a new one is appended.
  // Refuses a null item, a chat (type 0 or 1) with an empty id and a chat
  // with the own user; a refused item stays with the caller and nobody is
  // told.
  bool AddItem(int32_t type, std::unique_ptr<ListItem>& item, const std::string& id,
               bool notify);

  MessageListEntry* FindEntry(int32_t type, const std::string& id) const;

  // Deletes the entry with its items; nothing, and nobody told, when absent.
  void RemoveEntry(int32_t type, const std::string& id);

  void Clear() {
    if (entries_.empty()) return;
    entries_.clear();
    ++changes_;
  }

  int32_t TotalCount() const;

  // Whether the entry (type, id) still holds the item the list numbered
  // `serial` (ListItem::list_serial).
  bool Holds(int32_t type, const std::string& id, uint64_t serial) const;
  // Counts every change of the items: each add, removal and clearing.
  uint64_t changes() const { return changes_; }

  // Observers are not owned and never removed.
  void AddObserver(CMessageListObserver* observer) { observers_.push_back(observer); }

  const std::vector<std::unique_ptr<MessageListEntry>>& entries() const { return entries_; }

 private:
  void NotifyItemAdded(int32_t type, ListItem* item, const std::string& id);
  void NotifyEntryRemoved(int32_t type, const std::string& id);
  void NotifyTotalChanged(int32_t total);

  const int32_t* own_user_id_;
  std::vector<std::unique_ptr<MessageListEntry>> entries_;
  std::vector<CMessageListObserver*> observers_;
  uint64_t changes_ = 0;
  uint64_t last_serial_ = 0;
};

#endif  // ZELANI_STORE_MESSAGE_LIST_H_
