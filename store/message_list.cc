#include "store/message_list.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/text.h"

bool MessageList::AddItem(int32_t type, std::unique_ptr<ListItem>& item, const std::string& id,
                          bool notify) {
  if (!item) return false;
  bool is_chat = type == kTypeChat || type == kTypeRoundtable;
  if (is_chat && id.empty()) return false;
  if (type == kTypeChat && DecimalToInt(id) == *own_user_id_) return false;

  MessageListEntry* entry = Find(type, id);
  if (entry != nullptr) {
    const size_t last = entries_.size() - 1;
    const size_t at = entry->position_;
    std::swap(entries_[at], entries_[last]);
    entries_[at]->position_ = at;
    entry->position_ = last;
  } else {
    entries_.push_back(std::unique_ptr<MessageListEntry>(
        new MessageListEntry(type, id, entries_.size())));
    entry = entries_.back().get();
    by_key_.emplace(Key{type, entry->id}, entry);
  }
  ListItem* added = item.get();
  added->list_serial = ++last_serial_;
  entry->items_.push_back(std::move(item));
  ++total_;
  ++changes_;

  if (notify) NotifyItemAdded(type, added, id);
  NotifyTotalChanged(TotalCount());
  return true;
}

MessageListEntry* MessageList::Find(int32_t type, const std::string& id) const {
  auto found = by_key_.find(Key{type, id});
  return found != by_key_.end() ? found->second : nullptr;
}

const MessageListEntry* MessageList::FindEntry(int32_t type, const std::string& id) const {
  return Find(type, id);
}

void MessageList::RemoveEntry(int32_t type, const std::string& id) {
  auto found = by_key_.find(Key{type, id});
  if (found == by_key_.end()) return;
  const MessageListEntry* entry = found->second;
  // The observers get their own copy: `id` may be the entry's own.
  std::string removed_id = entry->id;
  const size_t at = entry->position_;
  total_ -= entry->items_.size();
  by_key_.erase(found);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  for (size_t i = at; i < entries_.size(); ++i) entries_[i]->position_ = i;
  ++changes_;
  NotifyEntryRemoved(type, removed_id);
  NotifyTotalChanged(TotalCount());
}

void MessageList::Clear() {
  if (entries_.empty()) return;
  by_key_.clear();
  entries_.clear();
  total_ = 0;
  ++changes_;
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
  const MessageListEntry* entry = Find(type, id);
  if (entry == nullptr || entry->items_.empty()) return false;
  const auto& items = entry->items_;
  // An observer asks of the item just added: the newest.
  if (items.back()->list_serial == serial) return true;
  auto at = std::lower_bound(items.begin(), items.end(), serial,
                             [](const std::unique_ptr<ListItem>& held, uint64_t wanted) {
                               return held->list_serial < wanted;
                             });
  return at != items.end() && (*at)->list_serial == serial;
}

void MessageList::NotifyEntryRemoved(int32_t type, const std::string& id) {
  for (size_t i = 0; i < observers_.size(); ++i) observers_[i]->OnEntryRemoved(type, id);
}

void MessageList::NotifyTotalChanged(int32_t total) {
  for (size_t i = 0; i < observers_.size(); ++i) observers_[i]->OnTotalChanged(total);
}
