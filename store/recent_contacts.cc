#include "store/recent_contacts.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "im/im_chat.pb.h"
#include "store/json_text_writer.h"
#include "store/local_store.h"
#include "store/message_list.h"
#include "store/notice_items.h"

namespace {

// Type codes and notice keys, by contact type.
const struct {
  int32_t code;
  const char* key;  // null: the contact's own id
} kContactTypes[] = {
    {1, nullptr}, {2, nullptr}, {10, "N10"}, {52, "N52"}, {24, "N24"}, {801001, "N801001"},
};
constexpr int32_t kContactTypeCount = sizeof(kContactTypes) / sizeof(kContactTypes[0]);

bool IsKnownType(int32_t type) { return type >= 0 && type < kContactTypeCount; }

// A contact's last message, as an item of the message list gives it.
struct LastMessage {
  std::string body;
  int32_t send_time = 0;
  std::string mid;
};

LastMessage LastMessageOf(int32_t type, const ListItem* item) {
  LastMessage last;
  switch (type) {
    case kTypeChat:
    case kTypeRoundtable:
      if (auto* chat = dynamic_cast<const ChatMessageRecord*>(item)) {
        last = {MessagePreviewText(*chat), chat->send_time, chat->mid};
      }
      break;
    case kTypeFriendVerify:
      if (auto* notice = dynamic_cast<const FriendVerifyItem*>(item)) {
        last = {FriendRequestNoticeText(*notice), notice->send_time, ""};
      }
      break;
    case kTypeSystemNotice:
      if (auto* notice = dynamic_cast<const SystemNoticeItem*>(item)) {
        last = {notice->message, notice->send_time, ""};
      }
      break;
    case kTypeCommunityNotice:
      if (auto* notice = dynamic_cast<const CommunityNoticeItem*>(item)) {
        last = {notice->AlertText(), notice->send_time, ""};
      }
      break;
    case kTypeAffairsNotice:
      if (auto* notice = dynamic_cast<const AffairsNoticeItem*>(item)) {
        last = {notice->message, notice->send_time, ""};
      }
      break;
    default:
      break;
  }
  return last;
}

template <typename Notice>
std::unique_ptr<ListItem> NoticePlaceholder(const RecentContact& contact, bool last) {
  auto item = std::make_unique<Notice>();
  if (last) item->message = contact.body;
  return item;
}

// A new, empty item of the list type; the last one of a seeded run carries
// the contact's last message.
std::unique_ptr<ListItem> Placeholder(const RecentContact& contact, bool last) {
  switch (contact.type) {
    case kTypeChat:
    case kTypeRoundtable: {
      auto chat = std::make_unique<ChatMessageRecord>();
      if (last) {
        ContentSegment text;
        text.payload = contact.body;
        chat->segments.push_back(std::move(text));
        chat->mid = contact.mid;
        chat->send_time = contact.send_time;
      }
      return chat;
    }
    case kTypeFriendVerify:
      return NoticePlaceholder<FriendVerifyItem>(contact, last);
    case kTypeSystemNotice:
      return NoticePlaceholder<SystemNoticeItem>(contact, last);
    case kTypeCommunityNotice:
      return NoticePlaceholder<CommunityNoticeItem>(contact, last);
    case kTypeAffairsNotice:
      return NoticePlaceholder<AffairsNoticeItem>(contact, last);
    default:
      return nullptr;
  }
}

}  // namespace

int32_t ContactTypeForCode(int32_t code) {
  for (int32_t type = 0; type < kContactTypeCount; ++type) {
    if (kContactTypes[type].code == code) return type;
  }
  return -1;
}

int32_t ContactCodeForType(int32_t type) {
  return IsKnownType(type) ? kContactTypes[type].code : 0;
}

std::string ContactKeyForType(int32_t type, const std::string& id) {
  if (!IsKnownType(type)) return std::string();
  const char* key = kContactTypes[type].key;
  return key != nullptr ? std::string(key) : id;
}

bool RecentContactOrder(const RecentContact* a, const RecentContact* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a->fix_contacts != b->fix_contacts) return a->fix_contacts > b->fix_contacts;
  if (a->unread != b->unread) return a->unread > b->unread;
  if (a->send_time != b->send_time) return a->send_time > b->send_time;
  return false;
}

RecentContact* RecentContactList::Find(int32_t type, const std::string& id) const {
  std::string key = ContactKeyForType(type, id);
  for (const auto& contact : contacts_) {
    if (contact->type == type && contact->contact_id == key) return contact.get();
  }
  return nullptr;
}

void RecentContactList::Append(std::unique_ptr<RecentContact> contact) {
  if (contact) contacts_.push_back(std::move(contact));
}

RecentContact* RecentContactList::Merge(std::unique_ptr<RecentContact> contact) {
  if (!contact) return nullptr;
  RecentContact* held = Find(contact->type, contact->contact_id);
  if (held == nullptr) {
    contacts_.push_back(std::move(contact));
    return contacts_.back().get();
  }
  if (contact->send_time >= held->send_time) {
    held->body = std::move(contact->body);
    held->mid = std::move(contact->mid);
    held->send_time = contact->send_time;
  }
  held->unread = std::max(held->unread, contact->unread);
  held->fix_contacts = contact->fix_contacts;
  held->im_notify = contact->im_notify;
  held->at = contact->at;
  return held;
}

void RecentContactList::AddIfMissing(const std::string& id, int32_t type) {
  if (Find(type, id) != nullptr) return;
  auto contact = std::make_unique<RecentContact>();
  contact->type = type;
  contact->contact_id = ContactKeyForType(type, id);
  contacts_.push_back(std::move(contact));
}

void RecentContactList::Remove(int32_t type, const std::string& id) {
  RecentContact* found = Find(type, id);
  if (found == nullptr) return;
  contacts_.erase(std::find_if(contacts_.begin(), contacts_.end(),
                               [found](const auto& c) { return c.get() == found; }));
}

void RecentContactList::ClearUnread(int32_t type, const std::string& id) {
  if (RecentContact* contact = Find(type, id)) contact->unread = 0;
}

void RecentContactList::Sort() {
  std::stable_sort(contacts_.begin(), contacts_.end(),
                   [](const auto& a, const auto& b) { return RecentContactOrder(a.get(), b.get()); });
}

bool RecentContactList::IsComplete(const LocalStore& store) const {
  if (contacts_.empty()) return false;
  for (const auto& contact : contacts_) {
    if (contact->type == kTypeChat) {
      const UserRecord* user = store.FindUser(DecimalToInt(contact->contact_id));
      if (user == nullptr || !user->HasProfile()) return false;
    } else if (contact->type == kTypeRoundtable) {
      const RoundtableRecord* table = store.FindRoundtable(contact->contact_id);
      if (table == nullptr || table->name.empty() || table->face_l.empty()) return false;
    }
  }
  return true;
}

RecentContact& RecentContactList::FindOrAppend(int32_t type, const std::string& key) {
  if (RecentContact* contact = Find(type, key)) return *contact;
  auto contact = std::make_unique<RecentContact>();
  contact->type = type;
  contact->contact_id = key;
  contacts_.push_back(std::move(contact));
  return *contacts_.back();
}

void RecentContactList::UpdateFromSentMessage(const std::string& to_id,
                                              const std::string& body_utf8,
                                              const std::string& mid, int32_t send_time) {
  if (to_id.empty()) return;
  int32_t type = to_id[0] == 'T' ? kTypeRoundtable : kTypeChat;
  RecentContact& contact = FindOrAppend(type, to_id);
  contact.body = Utf8ToAnsi(body_utf8);
  contact.mid = mid;
  contact.send_time = send_time;
  Sort();
}

void RecentContactList::UpdateFromChat(const im::chat::Chat& chat) {
  UpdateFromSentMessage(Utf8ToAnsi(chat.to_id()), chat.message().b(), Utf8ToAnsi(chat.mid()),
                        static_cast<int32_t>(chat.from_time() / 1000));
}

void RecentContactList::UpdateFromItem(int32_t type, const ListItem* item, const std::string& id) {
  if (item == nullptr) return;
  LastMessage last = LastMessageOf(type, item);
  RecentContact& contact = FindOrAppend(type, ContactKeyForType(type, id));
  contact.body = std::move(last.body);
  contact.send_time = last.send_time;
  contact.mid = std::move(last.mid);
  // The server's count may already stand at the top of the range.
  if (contact.unread < INT32_MAX) ++contact.unread;
  Sort();
}

int32_t SeedUnreadPlaceholders(const RecentContact& contact, MessageList& list) {
  if (!IsKnownType(contact.type)) return 0;
  bool is_chat = contact.type == kTypeChat || contact.type == kTypeRoundtable;
  std::string entry_id = is_chat ? contact.contact_id : std::string();
  int32_t wanted = std::min(contact.unread, kMaxUnreadPlaceholders);
  const MessageListEntry* entry = list.FindEntry(contact.type, entry_id);
  int32_t held = entry != nullptr ? static_cast<int32_t>(entry->items().size()) : 0;

  int32_t added = 0;
  for (int32_t i = held; i < wanted; ++i) {
    std::unique_ptr<ListItem> item = Placeholder(contact, i == wanted - 1);
    if (list.AddItem(contact.type, item, entry_id, false)) ++added;
  }
  return added;
}

std::string UnitedContactListToJson(const LocalStore& store) {
  const auto& contacts = store.recent_contacts.contacts();
  std::string text;
  text.reserve(128 + contacts.size() * 320);
  JsonTextWriter w(&text);
  // Every object's members in the order jsoncpp sorts them.
  w.BeginObject();
  w.Key("code");
  w.Int(0);
  w.Key("data");
  w.BeginObject();
  w.Key("count");
  w.Int(static_cast<int32_t>(contacts.size()));
  if (!contacts.empty()) {
    w.Key("list");
    w.BeginArray();
    for (const auto& contact : contacts) {
      const bool chat = contact->type == kTypeChat;
      const bool table = contact->type == kTypeRoundtable;
      const UserRecord* user = chat ? store.FindUser(DecimalToInt(contact->contact_id)) : nullptr;
      const RoundtableRecord* record = table ? store.FindRoundtable(contact->contact_id) : nullptr;
      static const std::string kNone;
      w.BeginObject();
      if (table) {
        w.Key("at");
        w.Int(contact->at);
      }
      w.Key("body");
      w.AnsiText(contact->body);
      w.Key("contact_id");
      w.AnsiText(contact->contact_id);
      if (chat || table) {
        w.Key("face_l");
        w.AnsiText(user != nullptr ? user->face : record != nullptr ? record->face_l : kNone);
      }
      w.Key("fix_contacts");
      w.Int(contact->fix_contacts ? 1 : 0);
      if (chat) {
        w.Key("friend_id");
        w.Int(0);
        w.Key("friend_name");
        w.Text(user != nullptr ? user->DisplayNameUtf8() : kNone);
        w.Key("friend_remark");
        w.Text(user != nullptr ? user->NickNameUtf8() : kNone);
      }
      if (chat || table) {
        w.Key("from_id");
        w.Int(0);
      }
      w.Key("im_notify");
      w.Int(contact->im_notify ? 1 : 0);
      if (chat) {
        w.Key("is_vip");
        w.Bool(user != nullptr && (user->is_vip || user->is_global_vip || user->is_forever ||
                                   user->is_liang));
      }
      if (table) {
        w.Key("name");
        w.Text(record != nullptr ? record->DisplayNameUtf8() : kNone);
      }
      w.Key("send_time");
      w.Int(contact->send_time);
      if (table) {
        w.Key("tid");
        w.AnsiText(contact->contact_id);
      }
      w.Key("type");
      w.Int(ContactCodeForType(contact->type));
      w.Key("unread");
      w.Int(contact->unread);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  w.Key("message");
  w.Text("");
  // This answer has always given its state as a number.
  w.Key("state");
  w.Int(1);
  w.EndObject();
  w.EndAnswer();
  return text;
}
