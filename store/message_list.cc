#include "store/message_list.h"

#include <utility>

#include "base/text.h"

bool MessageList::AddItem(int32_t type, std::unique_ptr<ListItem>& item, const std::string& id,
                          bool notify) {
  if (!item) return false;
  bool is_chat = type == kTypeChat || type == kTypeRoundtable;
  if (is_chat && id.empty()) return false;
  if (type == kTypeChat && DecimalToInt(id) == *own_user_id_) return false;

  MessageListEntry* entry = nullptr;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->type == type && entries_[i]->id == id) {
      std::swap(entries_[i], entries_.back());
      entry = entries_.back().get();
      break;
    }
  }
  if (entry == nullptr) {
    entries_.push_back(std::make_unique<MessageListEntry>(type, id));
    entry = entries_.back().get();
  }
  ListItem* added = item.get();
  added->list_serial = ++last_serial_;
  entry->items.push_back(std::move(item));
  ++changes_;

  if (notify) NotifyItemAdded(type, added, id);
  NotifyTotalChanged(TotalCount());
  return true;
}

MessageListEntry* MessageList::FindEntry(int32_t type, const std::string& id) const {
  for (const auto& entry : entries_) {
    if (entry->type == type && entry->id == id) return entry.get();
  }
  return nullptr;
}

void MessageList::RemoveEntry(int32_t type, const std::string& id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->type != type || (*it)->id != id) continue;
    // The observers get their own copy: `id` may be the entry's own.
    std::string removed_id = (*it)->id;
    entries_.erase(it);
    ++changes_;
    NotifyEntryRemoved(type, removed_id);
    NotifyTotalChanged(TotalCount());
    return;
  }
}

int32_t MessageList::TotalCount() const {
  size_t total = 0;
  for (const auto& entry : entries_) total += entry->items.size();
  return static_cast<int32_t>(total);
}

void MessageList::NotifyItemAdded(int32_t type, ListItem* item, const std::string& id) {
  // The item is read by number: once an observer has let it go, its
  // address may already belong to another item.
  const uint64_t serial = item->list_serial;
  for (size_t i = 0; i < observers_.size(); ++i) {
    if (i > 0 && !Holds(type, id, serial)) return;
    observers_[i]->OnItemAdded(type, item, id);
  }
}

bool MessageList::Holds(int32_t type, const std::string& id, uint64_t serial) const {
  const MessageListEntry* entry = FindEntry(type, id);
  if (entry == nullptr) return false;
  for (const auto& held : entry->items) {
    if (held->list_serial == serial) return true;
  }
  return false;
}

void MessageList::NotifyEntryRemoved(int32_t type, const std::string& id) {
  for (size_t i = 0; i < observers_.size(); ++i) observers_[i]->OnEntryRemoved(type, id);
}

void MessageList::NotifyTotalChanged(int32_t total) {
  for (size_t i = 0; i < observers_.size(); ++i) observers_[i]->OnTotalChanged(total);
}
