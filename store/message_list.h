// The unread items of the signed-in user, one entry per conversation: chats
// per user and per round table (by id), and one entry for each kind of
// notice (empty id). The entry that last received an item is the last one.
// An item costs the same however many entries and items the list holds: an
// index finds the entry, a running count gives the total, and items are
// only ever appended, so their serials ascend within an entry.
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
#include <string_view>
#include <unordered_map>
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

// Made by MessageList only; its key (type, id) never changes.
class MessageListEntry {
 public:
  MessageListEntry(const MessageListEntry&) = delete;
  MessageListEntry& operator=(const MessageListEntry&) = delete;

  // Oldest first; their `list_serial`s ascend.
  const std::vector<std::unique_ptr<ListItem>>& items() const { return items_; }

  const int32_t type;
  const std::string id;

 private:
  friend class MessageList;

  MessageListEntry(int32_t type, const std::string& id, size_t position)
      : type(type), id(id), position_(position) {}

  size_t position_;  // in the list's entry order
  std::vector<std::unique_ptr<ListItem>> items_;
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

  // Found through an index, whatever the number of entries.
  const MessageListEntry* FindEntry(int32_t type, const std::string& id) const;

  // Deletes the entry with its items; nothing, and nobody told, when absent.
  void RemoveEntry(int32_t type, const std::string& id);

  void Clear();

  // The items of every entry, kept as the items come and go.
  int32_t TotalCount() const { return static_cast<int32_t>(total_); }

  // Whether the entry (type, id) still holds the item the list numbered
  // `serial` (ListItem::list_serial): a binary search, and at once for the
  // newest item.
  bool Holds(int32_t type, const std::string& id, uint64_t serial) const;
  // Counts every change of the items: each add, removal and clearing.
  uint64_t changes() const { return changes_; }

  // Observers are not owned and never removed.
  void AddObserver(CMessageListObserver* observer) { observers_.push_back(observer); }

  const std::vector<std::unique_ptr<MessageListEntry>>& entries() const { return entries_; }

 private:
  // An entry's key; `id` refers to the entry's own id, or to the caller's
  // text for a lookup.
  struct Key {
    int32_t type;
    std::string_view id;
    bool operator==(const Key& other) const { return type == other.type && id == other.id; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.id) ^
             (static_cast<size_t>(key.type) * 0x9E3779B97F4A7C15u);
    }
  };

  MessageListEntry* Find(int32_t type, const std::string& id) const;
  void NotifyItemAdded(int32_t type, ListItem* item, const std::string& id);
  void NotifyEntryRemoved(int32_t type, const std::string& id);
  void NotifyTotalChanged(int32_t total);

  const int32_t* own_user_id_;
  std::vector<std::unique_ptr<MessageListEntry>> entries_;
  std::unordered_map<Key, MessageListEntry*, KeyHash> by_key_;
  size_t total_ = 0;  // items in all entries
  std::vector<CMessageListObserver*> observers_;
  uint64_t changes_ = 0;
  uint64_t last_serial_ = 0;
};

#endif  // ZELANI_STORE_MESSAGE_LIST_H_
