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
// Taken from the table, so a new row widens the accepted range by itself; the switches in
// LastMessageOf and Placeholder still need a case for it.
constexpr int32_t kContactTypeCount = sizeof(kContactTypes) / sizeof(kContactTypes[0]);

// Guards the table index at both ends: the position of a row is the contact type, and a fresh
// RecentContact has type -1.
bool IsKnownType(int32_t type) { return type >= 0 && type < kContactTypeCount; }

// A contact's last message, as an item of the message list gives it.
struct LastMessage {
  std::string body;
  int32_t send_time = 0;
  std::string mid;
};

// The type selects the class to expect and the cast checks it. A null item, an item of another
// class or an unlisted type gives empty texts and time 0.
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
        // Notices carry no message id, so mid is empty and UpdateFromItem clears the one the
        // contact held.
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

// A template because `message` is set through the concrete notice class. Only the text is filled
// in; unlike a chat placeholder, a notice gets no send time here.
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
        // A chat has no plain text field to set here, so the body becomes the payload of a single
        // segment.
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
  // The result is the row's position: code 52 stands in the fourth row and gives type 3. The codes
  // are not in numeric order, hence the scan.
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

namespace {

// The order of the recent contacts, on its three fields: negative when `a`
// goes before `b`, 0 when neither does. Pinned first, then more unread,
// then later.
int CompareOrderFields(bool a_fix, int32_t a_unread, int32_t a_time, bool b_fix, int32_t b_unread,
                       int32_t b_time) {
  if (a_fix != b_fix) return a_fix ? -1 : 1;
  if (a_unread != b_unread) return a_unread > b_unread ? -1 : 1;
  if (a_time != b_time) return a_time > b_time ? -1 : 1;
  return 0;
}

}  // namespace

bool RecentContactOrder(const RecentContact* a, const RecentContact* b) {
  if (a == nullptr || b == nullptr) return false;
  return CompareOrderFields(a->fix_contacts, a->unread, a->send_time, b->fix_contacts, b->unread,
                            b->send_time) < 0;
}

bool RecentContactList::PlaceOrder::operator()(const Node* a, const Node* b) const {
  const Place& x = a->placed;
  const Place& y = b->placed;
  if (x.segment != y.segment) return x.segment < y.segment;
  int c = CompareOrderFields(x.fix_contacts, x.unread, x.send_time, y.fix_contacts, y.unread,
                             y.send_time);
  if (c != 0) return c < 0;
  return x.tie < y.tie;
}

RecentContactList::Node* RecentContactList::FindNode(int32_t type, const std::string& id) const {
  auto found = by_key_.find(Key(type, ContactKeyForType(type, id)));
  if (found == by_key_.end() || found->second.empty()) return nullptr;
  // A repeated contact: the first in list order, as a walk would find it.
  Node* first = found->second.front();
  for (Node* node : found->second) {
    if (order_.key_comp()(node, first)) first = node;
  }
  return first;
}

RecentContact* RecentContactList::Find(int32_t type, const std::string& id) const {
  Node* node = FindNode(type, id);
  return node != nullptr ? &node->contact : nullptr;
}

RecentContactList::Node* RecentContactList::Add(std::unique_ptr<RecentContact> contact) {
  auto node = std::make_unique<Node>();
  node->contact = std::move(*contact);
  // After every contact the list holds, in the order of appending.
  node->placed.segment = 1;
  node->placed.tie = ++back_tie_;
  Node* added = node.get();
  order_.insert(std::move(node));
  by_key_[Key(added->contact.type, added->contact.contact_id)].push_back(added);
  Touch(added);
  return added;
}

void RecentContactList::Touch(Node* node) {
  if (node->moved) return;
  const Place& p = node->placed;
  const RecentContact& c = node->contact;
  if (p.segment == 0 && p.fix_contacts == c.fix_contacts && p.unread == c.unread &&
      p.send_time == c.send_time) {
    return;
  }
  node->moved = true;
  moved_.insert(node);
}

void RecentContactList::Append(std::unique_ptr<RecentContact> contact) {
  if (contact) Add(std::move(contact));
}

RecentContact* RecentContactList::Merge(std::unique_ptr<RecentContact> contact) {
  if (!contact) return nullptr;
  Node* node = FindNode(contact->type, contact->contact_id);
  if (node == nullptr) return &Add(std::move(contact))->contact;
  RecentContact* held = &node->contact;
  if (contact->send_time >= held->send_time) {
    held->body = std::move(contact->body);
    held->mid = std::move(contact->mid);
    held->send_time = contact->send_time;
  }
  held->unread = std::max(held->unread, contact->unread);
  held->fix_contacts = contact->fix_contacts;
  held->im_notify = contact->im_notify;
  held->at = contact->at;
  Touch(node);
  return held;
}

void RecentContactList::AddIfMissing(const std::string& id, int32_t type) {
  if (FindNode(type, id) != nullptr) return;
  auto contact = std::make_unique<RecentContact>();
  contact->type = type;
  contact->contact_id = ContactKeyForType(type, id);
  Add(std::move(contact));
}

void RecentContactList::Remove(int32_t type, const std::string& id) {
  Node* found = FindNode(type, id);
  if (found == nullptr) return;
  auto same = by_key_.find(Key(found->contact.type, found->contact.contact_id));
  std::vector<Node*>& nodes = same->second;
  nodes.erase(std::find(nodes.begin(), nodes.end(), found));
  if (nodes.empty()) by_key_.erase(same);
  if (found->moved) moved_.erase(found);
  order_.erase(order_.find(found));
}

void RecentContactList::ClearUnread(int32_t type, const std::string& id) {
  if (Node* node = FindNode(type, id)) {
    node->contact.unread = 0;
    Touch(node);
  }
}

void RecentContactList::Clear() {
  moved_.clear();
  by_key_.clear();
  order_.clear();
}

// A stable sort keeps the unmoved contacts in their order. A moved one
// lands among the contacts of its new order fields where its old place puts
// it: before them all when it stood before them (its old fields went
// before), after them all when it stood after them (its old fields went
// after, or it was appended), and at its old tie when its fields are back
// to the placed ones. Moved contacts that land in the same run keep their
// mutual order: fronts are given falling ties from the last to the first,
// backs rising ties from the first to the last.
void RecentContactList::Sort() {
  if (moved_.empty()) return;
  std::vector<Node*> moved(moved_.begin(), moved_.end());
  moved_.clear();
  std::sort(moved.begin(), moved.end(), order_.key_comp());
  std::vector<Order::node_type> lifted;
  lifted.reserve(moved.size());
  for (Node* node : moved) lifted.push_back(order_.extract(order_.find(node)));

  enum Landing { kFront, kKept, kBack };
  std::vector<Landing> landing(moved.size());
  for (size_t i = 0; i < moved.size(); ++i) {
    const Place& p = moved[i]->placed;
    const RecentContact& c = moved[i]->contact;
    int old_vs_new = CompareOrderFields(p.fix_contacts, p.unread, p.send_time, c.fix_contacts,
                                        c.unread, c.send_time);
    landing[i] = p.segment != 0 ? kBack : old_vs_new < 0 ? kFront : old_vs_new > 0 ? kBack : kKept;
  }
  auto place = [](Node* node, int64_t tie) {
    const RecentContact& c = node->contact;
    node->placed = {0, c.fix_contacts, c.unread, c.send_time, tie};
    node->moved = false;
  };
  for (size_t i = 0; i < moved.size(); ++i) {
    if (landing[i] == kBack) place(moved[i], ++back_tie_);
    if (landing[i] == kKept) place(moved[i], moved[i]->placed.tie);
  }
  for (size_t i = moved.size(); i-- > 0;) {
    if (landing[i] == kFront) place(moved[i], --front_tie_);
  }
  for (auto& node : lifted) order_.insert(std::move(node));
}

bool RecentContactList::IsComplete(const LocalStore& store) const {
  if (order_.empty()) return false;
  for (const RecentContact* contact : contacts()) {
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

RecentContactList::Node* RecentContactList::FindOrAppend(int32_t type, const std::string& key) {
  if (Node* node = FindNode(type, key)) return node;
  auto contact = std::make_unique<RecentContact>();
  contact->type = type;
  contact->contact_id = key;
  return Add(std::move(contact));
}

void RecentContactList::UpdateFromSentMessage(const std::string& to_id,
                                              const std::string& body_utf8,
                                              const std::string& mid, int32_t send_time) {
  if (to_id.empty()) return;
  int32_t type = to_id[0] == 'T' ? kTypeRoundtable : kTypeChat;
  Node* node = FindOrAppend(type, to_id);
  RecentContact& contact = node->contact;
  contact.body = Utf8ToAnsi(body_utf8);
  contact.mid = mid;
  contact.send_time = send_time;
  Touch(node);
  Sort();
}

void RecentContactList::UpdateFromChat(const im::chat::Chat& chat) {
  // The body stays in UTF-8 because UpdateFromSentMessage converts it itself; the two ids must be
  // converted here. The time is divided down from milliseconds to seconds, so 1700000000123
  // becomes 1700000000.
  UpdateFromSentMessage(Utf8ToAnsi(chat.to_id()), chat.message().b(), Utf8ToAnsi(chat.mid()),
                        static_cast<int32_t>(chat.from_time() / 1000));
}

void RecentContactList::UpdateFromItem(int32_t type, const ListItem* item, const std::string& id) {
  if (item == nullptr) return;
  LastMessage last = LastMessageOf(type, item);
  Node* node = FindOrAppend(type, ContactKeyForType(type, id));
  RecentContact& contact = node->contact;
  contact.body = std::move(last.body);
  contact.send_time = last.send_time;
  contact.mid = std::move(last.mid);
  // The server's count may already stand at the top of the range.
  if (contact.unread < INT32_MAX) ++contact.unread;
  Touch(node);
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
