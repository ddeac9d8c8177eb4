// The client as observer of the message list: an alert to the host for
// every item added with notification, the recent contact's unread count
// cleared when an entry goes, and the unread total.
#include <string>

#include "base/text.h"
#include "core/client.h"
#include "store/local_store.h"
#include "store/message_content.h"
#include "store/notice_items.h"

namespace {

struct Alert {
  std::string face;
  std::string title;
  std::string content;
};

// The fixed titles, in the ANSI code page like every store text.
const char kTitleFriendVerify[] = "\xba\xc3\xd3\xd1\xd1\xe9\xd6\xa4";    // 好友验证
const char kTitleSystemNotice[] = "\xcf\xb5\xcd\xb3\xcd\xa8\xd6\xaa";    // 系统通知
const char kTitleCommunityNotice[] = "\xc9\xe7\xc7\xf8\xcd\xa8\xd6\xaa";  // 社区通知
const char kTitleAffairsNotice[] = "\xca\xc2\xce\xf1\xcd\xa8\xd6\xaa";    // 事务通知

// Face, title and content of the alert for an item of the list type `type`
// (ANSI); an item of another kind than its type names gives an empty alert.
Alert AlertFor(const LocalStore& store, int32_t type, const ListItem* item, const std::string& id) {
  Alert alert;
  switch (type) {
    case 0:
      if (const auto* chat = dynamic_cast<const ChatMessageRecord*>(item)) {
        if (const UserRecord* user = store.FindUser(DecimalToInt(id))) {
          alert.face = user->face;
          alert.title = user->DisplayName();
        } else {
          alert.title = chat->from_name.empty() ? id : chat->from_name;
        }
        alert.content = MessagePreviewText(*chat);
      }
      break;
    case 1:
      if (const auto* chat = dynamic_cast<const ChatMessageRecord*>(item)) {
        if (const RoundtableRecord* table = store.FindRoundtable(id)) {
          alert.face = table->face_l;
          alert.title = table->DisplayName();
        }
        alert.content = MessagePreviewText(*chat);
      }
      break;
    case 2:
      if (const auto* verify = dynamic_cast<const FriendVerifyItem*>(item)) {
        alert.title = kTitleFriendVerify;
        alert.content = FriendRequestNoticeText(*verify);
      }
      break;
    case 3:
      if (const auto* notice = dynamic_cast<const SystemNoticeItem*>(item)) {
        alert.title = kTitleSystemNotice;
        alert.content = notice->message;
      }
      break;
    case 4:
      if (const auto* notice = dynamic_cast<const CommunityNoticeItem*>(item)) {
        alert.title = kTitleCommunityNotice;
        alert.content = notice->AlertText();
      }
      break;
    case 5:
      if (const auto* notice = dynamic_cast<const AffairsNoticeItem*>(item)) {
        alert.title = kTitleAffairsNotice;
        alert.content = notice->message;
      }
      break;
    default:
      break;
  }
  return alert;
}

}  // namespace

void CZLClient::OnItemAdded(int32_t type, ListItem* item, std::string id) {
  if (item == nullptr) return;
  LocalStore& store = this->store();
  const Alert alert = AlertFor(store, type, item, id);
  store.recent_contacts.UpdateFromItem(type, item, id);
  // The alert is held behind the rest of the event and made only while the
  // item is listed: an event handed back from within an earlier slot (a
  // read notice) may have removed it.
  const uint64_t serial = item->list_serial;
  auto call = [this, type, id, serial, face = AnsiToUtf8(alert.face), title = AnsiToUtf8(alert.title),
               content = AnsiToUtf8(alert.content)] {
    if (!this->store().message_list.Holds(type, id, serial)) return;
    HostMessageAlert(type, AnsiToUtf8(id), face, title, content);
  };
  if (!Hold(call)) call();
}

void CZLClient::OnEntryRemoved(int32_t type, std::string id) {
  store().recent_contacts.ClearUnread(type, id);
}

void CZLClient::OnTotalChanged(int32_t total) {
  HostUnreadTotal(total);
}
