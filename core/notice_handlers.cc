#include "core/notice_handlers.h"

#include <json/json.h>

#include <exception>
#include <memory>

#include "base/text.h"
#include "core/client.h"
#include "core/extension_notices.h"
#include "core/incoming_message.h"
#include "core/logger.h"
#include "core/notice_types.h"
#include "core/server_json.h"
#include "store/local_store.h"
#include "store/message_body.h"

namespace {

// A null `json` means the notice could not be written as JSON; the host then hears nothing, while
// the handler's store changes still stand.
void PassToHost(CZLClient& client, const std::string* json) {
  if (json != nullptr) client.HostNotice(*json);
}

// The compact text of {"<key>":<value>} as the follow-up commands take it.
template <typename Value>
std::string OneMemberJson(const char* key, const Value& value) {
  Json::Value root(Json::objectValue);
  root[key] = value;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root);
}

}  // namespace

// Owns `object` from the first line, so it is deleted on every way out, an unknown type or an
// exception included. Handlers get only a reference and must not keep it or `json` past their
// return. Exceptions end here in the log; a handler that throws leaves its remaining steps undone.
void HandleNotice(CZLClient& client, ZL_IncomingMessage* object) {
  std::unique_ptr<ZL_IncomingMessage> notice(object);
  if (!notice) return;
  try {
    const NoticeType* type = FindNoticeType(notice->frame.mt());
    if (type == nullptr) return;
    // The extension notice changes the store before it is written out.
    if (type->mt == NOTICE_EXTENSION) HandleExtensionNotice(*notice, client);
    std::string json;
    bool have_json = true;
    try {
      bool repaired = false;
      json = ServerJson(notice->frame, &type->message(*notice), &repaired);
      if (repaired) {
        client.log().Write(1, "[HandleNotice] notice 0x%08x: server text that is not UTF-8 replaced by U+FFFD",
                           static_cast<unsigned>(type->mt));
      }
    } catch (const std::exception& e) {
      // Nothing the repair mends: the store still learns of the notice,
      // the host does not.
      have_json = false;
      client.log().Write(2, "[HandleNotice] notice 0x%08x not written as JSON: %s",
                                static_cast<unsigned>(type->mt), e.what());
    }
    if (have_json) client.log().Write(0, type->log_format, json.c_str());
    type->handle(client, *notice, have_json ? &json : nullptr);
  } catch (const std::exception& e) {
    client.log().Write(2, "[HandleNotice] %s", e.what());
  } catch (...) {
    client.log().Write(2, "[HandleNotice] failed");
  }
}

void OnChatNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json) {
  const im::chat::Chat& chat = notice.chat;
  LocalStore& store = client.store();
  // The chat's first slot; like its alert and total, it is made once the
  // store holds the whole chat.
  PassToHost(client, json);
  // One record for both: the history cache keeps a copy of every pushed
  // chat, those dropped below included.
  std::unique_ptr<ChatMessageRecord> record = ChatToRecord(chat);
  store.history_cache.AddChatRecord(*record);
  if (record->segments.empty()) return;
  if (record->from_id == store.user_id) {
    // Written by the user on another device.
    store.recent_contacts.UpdateFromChat(chat);
    return;
  }
  // The user's own messages have already returned above, so this drops one-to-one messages whose
  // sender, another user, is also the addressee.
  if (record->to_type == 1 && DecimalToInt(record->to_id) == record->from_id) {
    client.log().Write(2, "过滤自己给自己发的消息");
    return;
  }
  // A one-to-one conversation is filed under its sender, any other under its destination: from 42
  // with to_type 1 gives list type 0 and id "42", otherwise type 1 and id to_id. Both values must
  // be read before the move below empties `record`.
  const bool one_to_one = record->to_type == 1;
  const std::string id = one_to_one ? IntToDecimal(record->from_id) : record->to_id;
  std::unique_ptr<ListItem> item(std::move(record));
  // A record the list refuses stays in `item` and is deleted with it.
  store.message_list.AddItem(one_to_one ? 0 : 1, item, id, true);
}

// Changes nothing in the store itself: an id not yet among the friends is requested from the
// server, and one already there is skipped.
void OnAddFriendNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json) {
  for (int32_t id : notice.add_friend.friends()) {
    if (client.store().friend_groups.FindUser(id) != nullptr) continue;
    // Its result adds the friend to the group it names.
    client.Dispatch("get_friend", OneMemberJson("friend_id", id), "", 0, 0);
  }
  PassToHost(client, json);
}

void OnDelFriendNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json) {
  LocalStore& store = client.store();
  for (int32_t id : notice.del_friend.friends()) {
    store.friend_groups.RemoveFriend(id);
    // The same decimal key under which OnChatNotice files one-to-one messages, here with type 0
    // for the recent contacts.
    const std::string key = IntToDecimal(id);
    store.recent_contacts.Remove(0, key);
    store.history_cache.RemoveConversation(key);
  }
  PassToHost(client, json);
}

void OnFriendStatusNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json) {
  const im::notice::FriendStatus& status = notice.friend_status;
  // Any status other than 0 counts as online; a user the store does not know is ignored, not
  // created.
  if (UserRecord* user = client.store().FindUser(status.uid())) user->online = status.status() != 0;
  PassToHost(client, json);
}

void OnGroupAddMemberNotice(CZLClient& client, ZL_IncomingMessage& notice,
                            const std::string* json) {
  const im::notice::GroupAddMember& added = notice.group_add_member;
  LocalStore& store = client.store();
  const std::string tid = Utf8ToAnsi(added.gid());
  RoundtableRecord* table = store.roundtables.FindByTid(tid);
  bool ask_server = false;
  if (table == nullptr) {
    auto record = std::make_unique<RoundtableRecord>();
    record->tid = tid;
    // Kept because AddUnique takes over the record; used only once the table has accepted it. When
    // it is refused, `table` stays null, so no members are added and no request goes out.
    RoundtableRecord* made = record.get();
    if (store.roundtables.AddUnique(record)) {
      table = made;
      ask_server = true;
    }
  }
  if (table != nullptr) {
    for (int32_t id : added.friends()) table->AddMember("", false, id);
  }
  // The new record has no name yet, so this goes to the server, whose
  // answer fills it.
  if (ask_server) client.Dispatch("roundtable_info", OneMemberJson("tid", AnsiToUtf8(tid)), "", 0, 0);
  PassToHost(client, json);
}

void OnGroupDelMemberNotice(CZLClient& client, ZL_IncomingMessage& notice,
                            const std::string* json) {
  const im::notice::GroupDelMember& removed = notice.group_del_member;
  LocalStore& store = client.store();
  const std::string tid = Utf8ToAnsi(removed.gid());
  if (RoundtableRecord* table = store.roundtables.FindByTid(tid)) {
    // Looks through all ids before changing anything, since the user's own removal drops the whole
    // round table with its recent contact and history. With user 7 and removed ids 3 and 7, the
    // table goes and 3 is not removed singly; with 3 alone, only that member goes.
    bool self_left = false;
    for (int32_t id : removed.friends()) self_left = self_left || id == store.user_id;
    if (self_left) {
      store.roundtables.RemoveByTid(tid);
      store.recent_contacts.Remove(1, tid);
      store.history_cache.RemoveConversation(tid);
    } else {
      for (int32_t id : removed.friends()) table->RemoveMember(id);
    }
  }
  PassToHost(client, json);
}

void OnGroupMemberStatusNotice(CZLClient& client, ZL_IncomingMessage& notice,
                               const std::string* json) {
  const im::notice::GroupMemberStatus& status = notice.group_member_status;
  LocalStore& store = client.store();
  // The round table only decides whether the notice counts; the online state itself is kept in the
  // user records, and members without one are skipped.
  if (store.roundtables.FindByTid(Utf8ToAnsi(status.gid())) != nullptr) {
    for (int32_t id : status.friends()) {
      if (UserRecord* user = store.FindUser(id)) user->online = status.status() != 0;
    }
  }
  PassToHost(client, json);
}

void OnFriendReadNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json) {
  client.store().history_cache.MarkFriendRead(notice.friend_read);
  PassToHost(client, json);
}

void OnSelfReadNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json) {
  const std::string id = Utf8ToAnsi(notice.self_read.fid());
  if (!id.empty()) {
    LocalStore& store = client.store();
    // A leading 'T' marks a round table: "T15" gives type 1, "15" gives type 0, the same types
    // OnChatNotice files under.
    const int32_t type = id[0] == 'T' ? 1 : 0;
    store.message_list.RemoveEntry(type, id);
    // The list is emptied without telling anyone on a connection event, so
    // the recent contact may still count unread messages of a conversation
    // that has no entry left: clear it either way.
    store.recent_contacts.ClearUnread(type, id);
  }
  PassToHost(client, json);
}

void OnGroupMemberReadNotice(CZLClient& client, ZL_IncomingMessage& notice,
                             const std::string* json) {
  client.store().history_cache.SetReadCount(notice.group_member_read);
  PassToHost(client, json);
}

void OnTypingNotice(CZLClient& client, ZL_IncomingMessage& /*notice*/, const std::string* json) {
  PassToHost(client, json);
}

// HandleNotice has already applied the extension to the store before writing the JSON, so only the
// passing on is left here.
void OnExtensionNotice(CZLClient& client, ZL_IncomingMessage& /*notice*/, const std::string* json) {
  PassToHost(client, json);
}
