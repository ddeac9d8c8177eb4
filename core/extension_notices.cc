#include "core/extension_notices.h"

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/client.h"
#include "core/incoming_message.h"
#include "store/local_store.h"
#include "store/notice_items.h"
#include "store/payload_reader.h"

namespace {

using ExtensionHandler = void (*)(const im::notice::Extension& ext, CZLClient& client);

struct ExtensionKind {
  int32_t t;
  ExtensionHandler handle;
};

// Several kinds may share a handler, as 1, 4, 5 and 10 do. Each kind appears once, because the
// lookup stops at the first match and a second row for it would never run.
const ExtensionKind kExtensionKinds[] = {
    {1, OnFriendVerifyExtension},
    {4, OnFriendVerifyExtension},
    {5, OnFriendVerifyExtension},
    {10, OnFriendVerifyExtension},
    {24, OnCommunityNoticeExtension},
    {52, OnSystemNoticeExtension},
    {90, OnRoundtableMemberInfoExtension},
    {136, OnFriendInfoExtension},
    {138, OnOwnInfoExtension},
    {142, OnNoticeCountExtension},
    {149, OnExtensionSignal},
    {501001, OnContactClearedExtension},
    {501002, OnMessagesReadExtension},
    {801001, OnAffairsNoticeExtension},
};

// Message-list types of the notice items.
enum : int32_t {
  // Adding and removing must use the same number here, together with the same empty key, or a
  // cleared notice would stay in the list.
  kListFriendVerify = 2,
  kListSystemNotice = 3,
  kListCommunityNotice = 4,
  kListAffairsNotice = 5,
};

// A new item of the kind filled from the payload enters the message list
// with notification; an item whose payload is not JSON is deleted.
template <typename Item>
void AddNoticeItem(const im::notice::Extension& ext, CZLClient& client, int32_t list_type,
                   bool (*parse)(Item&, const std::string&)) {
  auto item = std::make_unique<Item>();
  // Parsing comes before the list is touched, so a bad payload leaves no half-filled entry behind.
  if (!parse(*item, ext.payload())) return;
  // The parser needs the concrete item type, while the list takes the base class, hence the change
  // of pointer type between the two calls.
  std::unique_ptr<ListItem> owned(std::move(item));
  // A refused item stays in `owned` and is deleted with it.
  client.store().message_list.AddItem(list_type, owned, "", true);
}

// Parses the payload for a kind that reads members; false when it is not
// one JSON object.
bool ReadPayload(const im::notice::Extension& ext, Json::Value& root) {
  return ParsePayloadObject(ext.payload(), root);
}

PayloadReader Lenient(const Json::Value& root) {
  return PayloadReader(root, PayloadReader::WrongType::kCountsAsAbsent);
}

}  // namespace

void HandleExtensionNotice(ZL_IncomingMessage& notice, CZLClient& client) {
  const im::notice::Extension& ext = notice.extension;
  for (const ExtensionKind& kind : kExtensionKinds) {
    if (kind.t == ext.t()) {
      kind.handle(ext, client);
      return;
    }
  }
}

void OnFriendVerifyExtension(const im::notice::Extension& ext, CZLClient& client) {
  AddNoticeItem<FriendVerifyItem>(ext, client, kListFriendVerify, ParseFriendNoticeJson);
}

void OnCommunityNoticeExtension(const im::notice::Extension& ext, CZLClient& client) {
  AddNoticeItem<CommunityNoticeItem>(ext, client, kListCommunityNotice, ParseCommunityNoticeJson);
}

void OnSystemNoticeExtension(const im::notice::Extension& ext, CZLClient& client) {
  AddNoticeItem<SystemNoticeItem>(ext, client, kListSystemNotice, ParseSystemNoticeJson);
}

void OnAffairsNoticeExtension(const im::notice::Extension& ext, CZLClient& client) {
  AddNoticeItem<AffairsNoticeItem>(ext, client, kListAffairsNotice, ParseAffairsNoticeJson);
}

void OnRoundtableMemberInfoExtension(const im::notice::Extension& ext, CZLClient& client) {
  Json::Value root;
  if (!ReadPayload(ext, root)) return;
  PayloadReader in = Lenient(root);
  LocalStore& store = client.store();
  std::string tid;
  if (!in.TextOrInteger("tid", tid) || tid.empty()) return;
  // Round tables are looked up with a "T" prefix that the payload's id lacks, so a tid of 123
  // becomes "T123". The empty check has to come first, since afterwards the string is never empty.
  tid = "T" + tid;
  RoundtableRecord* table = store.roundtables.FindByTid(tid);
  // An unknown round table is skipped, not created.
  if (table == nullptr) return;
  int32_t member_id = 0;
  in.IntegerOrDecimal("member_id", member_id);
  in.TextOnly("name", table->name);
  in.TextOnly("face", table->face_l);
  if (const Json::Value* nick = in.Array("update_nick_name")) {
    // Expects a user id followed by the new name, so [7, "Ann"] renames member 7. The id comes
    // from this array and not from member_id, and elements past the second are ignored.
    if (nick->size() >= 2 && (*nick)[0].isInt() && (*nick)[1].isString()) {
      if (RoundtableMember* m = store.FindRoundtableMember(tid, (*nick)[0].asInt())) {
        // Read straight from the JSON value and not through the reader, so the code page
        // conversion is done here.
        m->nick_name = Utf8ToAnsi((*nick)[1].asString());
      }
    }
  }
  int32_t flag = 0;
  // The flag variable is shared with the next line, so each field is set only when its own read
  // succeeds. Any nonzero value means true.
  if (in.IntegerOnly("show_nick_name", flag)) table->show_nick_name = flag != 0;
  if (in.IntegerOnly("voice", flag)) table->voice = flag != 0;
  int32_t creater = 0;
  if (in.IntegerOrDecimal("is_creater", creater)) {
    // Only the value 2 marks the member as is_creater, and any other value read, such as 1, clears
    // the mark. A member_id not found in the table changes nothing.
    if (RoundtableMember* m = store.FindRoundtableMember(tid, member_id)) m->is_creater = creater == 2;
  }
}

void OnFriendInfoExtension(const im::notice::Extension& ext, CZLClient& client) {
  Json::Value root;
  if (!ReadPayload(ext, root)) return;
  PayloadReader in = Lenient(root);
  int32_t friend_id = 0;
  // A friend_id of 0 passes this test, and it is the lookup below that decides whether there is a
  // record to update.
  if (!in.IntegerOnly("friend_id", friend_id) || friend_id < 0) return;
  UserRecord* user = client.store().FindUser(friend_id);
  if (user == nullptr) return;
  in.IntegerOrDecimal("gender", user->gender);
  in.TextOnly("user_name", user->user_name);
  in.TextOnly("nick_name", user->nick_name);
  in.TextOnly("face_l", user->face);
  in.TextOnly("desc", user->desc);
  in.TextOnly("introduce", user->introduce);
}

void OnOwnInfoExtension(const im::notice::Extension& ext, CZLClient& client) {
  Json::Value root;
  if (!ReadPayload(ext, root)) return;
  PayloadReader in = Lenient(root);
  UserRecord& own = client.store().own_user;
  in.IntegerOrDecimal("gender", own.gender);
  in.TextOnly("user_name", own.user_name);
  // The result is kept so that the host call can wait until the remaining field is written.
  const bool face_changed = in.TextOnly("face_l", own.face);
  in.TextOnly("introduce", own.introduce);
  // Last: a newer profile notice that the host hands back from within the
  // slot must not be overwritten by the rest of this one.
  if (face_changed) client.HostOwnFaceChanged(AnsiToUtf8(own.face));
}

void OnNoticeCountExtension(const im::notice::Extension& ext, CZLClient& client) {
  Json::Value root;
  if (!ReadPayload(ext, root)) return;
  PayloadReader in = Lenient(root);
  MessageList& list = client.store().message_list;
  int32_t count = 0;
  // The entry goes only when the count was read and is 0. A count of 3 leaves it alone, and so
  // does a failed read, which must not pass for zero.
  if (in.IntegerOrDecimal("friend_notice", count) && count == 0) {
    list.RemoveEntry(kListFriendVerify, "");
  }
  // Reset so that the second test cannot see the friend count.
  count = 0;
  if (in.IntegerOrDecimal("sys_notice", count) && count == 0) list.RemoveEntry(kListSystemNotice, "");
}

void OnExtensionSignal(const im::notice::Extension& /*ext*/, CZLClient& client) {
  // The kind alone is the signal, so the payload is not even parsed.
  client.HostExtensionSignal();
}

void OnContactClearedExtension(const im::notice::Extension& ext, CZLClient& client) {
  Json::Value root;
  if (!ReadPayload(ext, root)) return;
  PayloadReader in = Lenient(root);
  std::string contact;
  if (!in.TextOnly("contact_id", contact)) return;
  // The contact ids are "N" followed by the kind that fills the list: kind 24 adds community
  // notices and 801001 affairs notices. Other contacts are ignored.
  if (contact == "N24") {
    client.store().message_list.RemoveEntry(kListCommunityNotice, "");
  } else if (contact == "N801001") {
    client.store().message_list.RemoveEntry(kListAffairsNotice, "");
  }
}

void OnMessagesReadExtension(const im::notice::Extension& ext, CZLClient& client) {
  Json::Value root;
  if (!ReadPayload(ext, root)) return;
  PayloadReader in = Lenient(root);
  std::string to_id;
  in.TextOrInteger("to_id", to_id);
  std::vector<std::string> mids;
  if (const Json::Value* list = in.Array("mids")) {
    // Ids may arrive as strings or as integers, and 42 and "42" both end up as the text 42.
    // Elements of other types are skipped without dropping the rest.
    for (const Json::Value& mid : *list) {
      if (mid.isString()) {
        mids.push_back(Utf8ToAnsi(mid.asString()));
      } else if (mid.isInt64()) {
        mids.push_back(std::to_string(mid.asInt64()));
      }
    }
  }
  const bool is_clean = in.Truth("is_clean");
  // Called even when no ids were collected, with is_clean passed along, so a payload without mids
  // still reaches the cache.
  client.store().history_cache.RemoveMessages(to_id, mids, is_clean);
}
