/*
 * Stores messages per conversation in maps ordered by message number and answers requests for the
 * last page from them. Data enters through AddHistoryPage, which creates conversations and takes
 * over the server's count, or through the pushed and sent paths, which meet in AddNewMessage. Read
 * notices then change records in place, found by conversation key and message id. HistoryListValue
 * treats the cached records as the tail of the server's list, so `count` has to stay the server's
 * total, not the number cached, for the page to be cut at the right place.
 */
#include "store/history_cache.h"

#include <stdlib.h>

#include <utility>

#include "base/text.h"
#include "im/im_chat.pb.h"
#include "im/im_notice.pb.h"
#include "msg/msg_chat.pb.h"
#include "msg/msg_chat_history.pb.h"
#include "store/local_answer.h"
#include "store/message_body.h"

namespace {

// History requests and pushed chats name a one-to-one conversation this way.
constexpr int32_t kOneToOne = 1;

// A one-to-one message from someone else is kept under its sender's id,
// every other message under its addressee's.
std::string ConversationKey(bool one_to_one, int32_t from_id, int32_t own_user_id,
                            const std::string& to_id) {
  // Both directions of a one-to-one conversation meet under one key: with own id 5, a message from
  // 7 to 5 goes to "7", and one from 5 to 7 goes to its addressee, also "7".
  return one_to_one && from_id != own_user_id ? IntToDecimal(from_id) : to_id;
}

bool IsLastPageStart(int32_t start) { return start == -1 || start == -2; }

// The count starts from the server's, which may stand at either end of the
// int range: it stops there rather than overflow.
void RaiseCount(HistoryConversation& conversation) {
  if (conversation.count < INT32_MAX) ++conversation.count;
}

void LowerCount(HistoryConversation& conversation) {
  if (conversation.count > INT32_MIN) --conversation.count;
}

}  // namespace

int64_t MessageIdNumber(const std::string& mid) {
  // Read in place: the map compares ids on every lookup. The text ends at
  // a NUL, like every store text read as a number.
  const size_t dot = mid.find('.');
  // "a.9" gives 9 and "a.10" gives 10, so 9 sorts first, where comparing the texts would put
  // "a.10" first. A second dot ends the number: "a.5.9" gives 5.
  const char* number = mid.c_str() + (dot == std::string::npos ? 0 : dot + 1);
  return strtoll(number, nullptr, 10);
}

void HistoryCache::AddNewMessage(HistoryConversation& conversation,
                                 std::unique_ptr<ChatMessageRecord> record) {
  auto& messages = conversation.messages;
  // One search serves both the replacement and the insertion: every id
  // comparison reads two numbers.
  auto at = messages.lower_bound(record->mid);
  // lower_bound gives the first id not below the new one; if the new one is not below it either,
  // the numbers are equal. The record is replaced and the count stays, since no message was added.
  if (at != messages.end() && !messages.key_comp()(record->mid, at->first)) {
    at->second = std::move(record);
    return;
  }
  if (messages.size() >= kMaxCachedMessages) {
    // Erasing the first entry invalidates only iterators to it. When the new id sorts before all
    // 81, `at` is that entry and must move to the new first one. The count still rises, as it
    // follows the server's total rather than the cache size.
    const bool at_first = at == messages.begin();
    messages.erase(messages.begin());
    if (at_first) at = messages.begin();
  }
  std::string mid = record->mid;
  messages.emplace_hint(at, std::move(mid), std::move(record));
  RaiseCount(conversation);
}

void HistoryCache::AddChatMessage(const im::chat::Chat& chat) {
  const std::string key = ConversationKey(chat.to_type() == kOneToOne, DecimalToInt(chat.from_id()),
                                          *own_user_id_, Utf8ToAnsi(chat.to_id()));
  HistoryConversation* conversation = FindMutable(key);
  // Starting a conversation here would let HistoryListValue answer a last page from this one
  // message.
  if (conversation == nullptr) return;
  AddNewMessage(*conversation, ChatToRecord(chat));
}

void HistoryCache::AddChatRecord(const ChatMessageRecord& record) {
  const std::string key =
      ConversationKey(record.to_type == kOneToOne, record.from_id, *own_user_id_, record.to_id);
  HistoryConversation* conversation = FindMutable(key);
  if (conversation == nullptr) return;
  AddNewMessage(*conversation, std::make_unique<ChatMessageRecord>(record));
}

void HistoryCache::AddSentMessage(const msg::chat::SendRequest& request,
                                  const msg::chat::SendResponse& response) {
  // Keys and ids are store texts, in the ANSI code page like those of the
  // history pages and the pushed chats.
  const std::string key = Utf8ToAnsi(request.to_id());
  HistoryConversation* conversation = FindMutable(key);
  if (conversation == nullptr) return;

  auto record = std::make_unique<ChatMessageRecord>();
  record->mid = Utf8ToAnsi(response.mid());
  record->from_id = *own_user_id_;
  record->to_id = key;
  record->from_type = 0;
  record->send_time = response.time();
  // Only the JSON text is filled, without the segments MessageBodyToRecord adds; HistoryListValue
  // reads nothing more of the body.
  record->body = MessageBodyJson(request.body());
  AddNewMessage(*conversation, std::move(record));
}

void HistoryCache::AddHistoryPage(const msg::chat_history::ListRequest& request,
                                  const msg::chat_history::ListResponse& response) {
  if (!IsLastPageStart(request.start())) return;
  for (const auto& row : response.data()) {
    const std::string key = ConversationKey(request.type() == kOneToOne, row.from_id(), *own_user_id_,
                                            Utf8ToAnsi(row.to_id()));
    HistoryConversation& conversation = conversations_[key];
    // A full conversation ends the whole page before its count is taken over, which keeps the
    // limit of 81 without dropping anything.
    if (conversation.messages.size() >= kMaxCachedMessages) return;
    // Set rather than raised per row: the server's count already includes the page's rows.
    conversation.count = response.count();

    auto record = std::make_unique<ChatMessageRecord>();
    record->mid = Utf8ToAnsi(row.mid());
    record->from_id = row.from_id();
    record->to_id = Utf8ToAnsi(row.to_id());
    record->from_type = row.from_type();
    record->send_time = row.send_time();
    record->friend_read = row.friend_read();
    record->read_time = row.read_time();
    record->read_count = row.read_count();
    MessageBodyToRecord(*record, row.body());
    std::string mid = record->mid;
    conversation.messages.insert_or_assign(std::move(mid), std::move(record));
  }
}

void HistoryCache::MarkFriendRead(const im::notice::FriendReadedMsg& notice) {
  if (ChatMessageRecord* record = FindMessage(IntToDecimal(notice.fid()), notice.mid())) {
    record->friend_read = 1;
    record->read_time = notice.time();
  }
}

void HistoryCache::SetReadCount(const im::notice::GroupMemberReadedMsg& notice) {
  if (ChatMessageRecord* record = FindMessage(notice.tid(), notice.mid())) {
    record->read_time = notice.time();
    record->read_count = notice.read_count();
  }
}

void HistoryCache::RemoveMessages(const std::string& key, const std::vector<std::string>& ids,
                                  bool is_clean) {
  HistoryConversation* conversation = FindMutable(key);
  if (conversation == nullptr) return;
  if (is_clean) {
    conversations_.erase(key);
    return;
  }
  for (const std::string& id : ids) {
    // An id that is not cached, or comes a second time, misses in the map and leaves the count
    // alone. Ids match by number, not by text.
    if (conversation->messages.erase(id) != 0) LowerCount(*conversation);
  }
}

void HistoryCache::RemoveConversation(const std::string& key) { conversations_.erase(key); }

const HistoryConversation* HistoryCache::Find(const std::string& key) const {
  auto it = conversations_.find(key);
  return it != conversations_.end() ? &it->second : nullptr;
}

HistoryConversation* HistoryCache::FindMutable(const std::string& key) {
  auto it = conversations_.find(key);
  return it != conversations_.end() ? &it->second : nullptr;
}

ChatMessageRecord* HistoryCache::FindMessage(const std::string& key, const std::string& mid) {
  HistoryConversation* conversation = FindMutable(key);
  if (conversation == nullptr) return nullptr;
  auto it = conversation->messages.find(mid);
  return it != conversation->messages.end() ? it->second.get() : nullptr;
}

bool HistoryCache::HistoryListValue(const std::string& key, int32_t start, int32_t limit,
                                    Json::Value* answer) const {
  if (key.empty() || !IsLastPageStart(start) || limit <= 0) return false;
  const HistoryConversation* conversation = Find(key);
  if (conversation == nullptr) return false;

  // In 64 bits: a server count near the int range must not wrap.
  int64_t total = conversation->count;
  int64_t first;
  if (start == -2) {
    first = total - limit;
  } else {
    // Pages begin at multiples of `limit`. With 45 messages and a limit of 20 the rest is 5 and
    // the page starts at 40 (start -2 would give 25); with 40 messages the rest is 0 and the last
    // full page starts at 20, not an empty one at 40.
    int64_t rest = total % limit;
    first = rest == 0 ? total - limit : total - rest;
  }
  // Fewer messages than the limit, or a count of 0 or below, start at 0.
  if (first < 0) first = 0;
  int64_t cached = static_cast<int64_t>(conversation->messages.size());
  // The page needs total - first records from the end of the cache: with 45 in all, first 40 and
  // 30 cached, 25 are skipped and five written. With fewer cached than needed the result is
  // negative and nothing is skipped.
  int64_t skip = cached - (total - first);

  Json::Value data(Json::objectValue);
  data["count"] = conversation->count;
  data["start"] = static_cast<Json::Int>(first);
  data["limit"] = limit;
  int64_t position = 0;
  for (const auto& entry : conversation->messages) {
    if (position++ < skip) continue;
    const ChatMessageRecord& r = *entry.second;
    Json::Value row(Json::objectValue);
    row["mid"] = JsonText(r.mid);
    row["from_id"] = r.from_id;
    row["to_id"] = JsonText(r.to_id);
    row["from_type"] = r.from_type;
    row["send_time"] = r.send_time;
    row["friend_read"] = r.friend_read;
    row["read_time"] = r.read_time;
    row["read_count"] = r.read_count;
    row["body"] = JsonText(r.body);
    data["data"].append(std::move(row));
  }

  *answer = LocalAnswer(std::move(data));
  return true;
}

bool HistoryCache::HistoryListToJson(const std::string& key, int32_t start, int32_t limit,
                                     std::string* json) const {
  Json::Value answer;
  if (!HistoryListValue(key, start, limit, &answer)) return false;
  *json = WriteLocalAnswer(answer);
  return true;
}
