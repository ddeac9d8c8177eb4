// The most recent messages of each conversation whose last page the host has
// asked for, so that later requests for the last page are answered from
// memory. A conversation is keyed by the other user's id in decimal, or by
// the round table's tid, and holds at most kMaxCachedMessages records,
// lowest message id first.
//
// Only a history page for the last messages creates a conversation; pushed
// and sent messages join conversations that exist, dropping the lowest id
// when full. A message whose id is already cached replaces that record.
#ifndef ZELANI_STORE_HISTORY_CACHE_H_
#define ZELANI_STORE_HISTORY_CACHE_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "store/message_content.h"

namespace im {
namespace chat {
class Chat;
}  // namespace chat
namespace notice {
class FriendReadedMsg;
class GroupMemberReadedMsg;
}  // namespace notice
}  // namespace im
namespace msg {
namespace chat {
class SendRequest;
class SendResponse;
}  // namespace chat
namespace chat_history {
class ListRequest;
class ListResponse;
}  // namespace chat_history
}  // namespace msg

constexpr size_t kMaxCachedMessages = 81;

// The number of a message id: the text after its first "." (the whole id
// without one), read as a 64-bit decimal number after optional white space
// and sign, up to the first other character; 0 when it does not begin with
// a number. Ids with equal numbers are the same message, so the numbers are
// read in full: ids beyond the int range stay apart and in order (only
// numbers beyond 64 bits stop at its ends).
int64_t MessageIdNumber(const std::string& mid);

struct MessageIdLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return MessageIdNumber(a) < MessageIdNumber(b);
  }
};

struct HistoryConversation {
  // The server's count from the last page, plus the messages pushed or sent
  // since, less the messages deleted since.
  int32_t count = 0;
  std::map<std::string, std::unique_ptr<ChatMessageRecord>, MessageIdLess> messages;
};

class HistoryCache {
 public:
  // `own_user_id` is read whenever a message's conversation depends on who
  // sent it.
  explicit HistoryCache(const int32_t* own_user_id) : own_user_id_(own_user_id) {}
  HistoryCache(const HistoryCache&) = delete;
  HistoryCache& operator=(const HistoryCache&) = delete;

  void AddChatMessage(const im::chat::Chat& chat);
  // The same for a pushed chat whose record (ChatToRecord) the caller has
  // made already; the cache keeps a copy.
  void AddChatRecord(const ChatMessageRecord& record);
  void AddSentMessage(const msg::chat::SendRequest& request,
                      const msg::chat::SendResponse& response);
  void AddHistoryPage(const msg::chat_history::ListRequest& request,
                      const msg::chat_history::ListResponse& response);

  void MarkFriendRead(const im::notice::FriendReadedMsg& notice);
  void SetReadCount(const im::notice::GroupMemberReadedMsg& notice);

  // Deletes the listed messages (each lowers the count), or with `is_clean`
  // the whole conversation.
  void RemoveMessages(const std::string& key, const std::vector<std::string>& ids, bool is_clean);
  void RemoveConversation(const std::string& key);
  void Clear() { conversations_.clear(); }

  const HistoryConversation* Find(const std::string& key) const;

  // The `list_history` answer for the last page (start -1) or the last
  // `limit` messages (start -2) of a cached conversation. False, and the
  // request goes to the server, for an empty key, any other start, a limit
  // of 0 or less, or a conversation not cached.
  bool HistoryListValue(const std::string& key, int32_t start, int32_t limit,
                        Json::Value* answer) const;
  bool HistoryListToJson(const std::string& key, int32_t start, int32_t limit,
                         std::string* json) const;

 private:
  HistoryConversation* FindMutable(const std::string& key);
  ChatMessageRecord* FindMessage(const std::string& key, const std::string& mid);
  // Adds a pushed or sent message: replaces a record of the same id, or
  // makes room by dropping the lowest id and counts it.
  static void AddNewMessage(HistoryConversation& conversation,
                            std::unique_ptr<ChatMessageRecord> record);

  const int32_t* own_user_id_;
  std::map<std::string, HistoryConversation> conversations_;
};

#endif  // ZELANI_STORE_HISTORY_CACHE_H_
