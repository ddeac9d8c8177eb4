// The four kinds of notice item that arrive as JSON inside extension
// notices, their payload parsers, and the one-line texts that alerts and
// recent contacts show for them. Texts are in the ANSI code page.
//
// A parser reads a UTF-8 JSON object. Text members take a JSON string (true
// and false read as "true" and "false"); number members take a JSON integer,
// a decimal text (read like DecimalToInt) or true/false (1/0); a null member
// counts as absent and leaves its field. A text that is not JSON, a root
// that is not an object or a member of another type makes the parser return
// false and leaves the item as it was; parsers never throw.
#ifndef ZELANI_STORE_NOTICE_ITEMS_H_
#define ZELANI_STORE_NOTICE_ITEMS_H_

#include <stdint.h>

#include <string>

#include "store/message_content.h"

struct FriendVerifyItem : ListItem {
  std::string message;
  int32_t from_id = 0;
  std::string from_name;
  int32_t notice_id = 0;
  int32_t send_time = 0;
  int32_t t = 1;  // the kind of request: 1 new, 4 accepted, 5 refused, 10 friends
};

struct SystemNoticeItem : ListItem {
  std::string message;
  int32_t send_time = 0;
  int32_t t = 52;
};

struct CommunityNoticeItem : ListItem {
  void Clear() { *this = CommunityNoticeItem(); }

  // `message`, then ":" and `subject` when there is a subject.
  std::string AlertText() const;

  std::string message;
  int32_t from_id = 0;
  int32_t unread = 0;
  int32_t _qid = 0;
  int32_t tid = 0;
  std::string uqd;
  std::string content;
  std::string subject;
  std::string gp_name;
  int32_t notice_id = 0;
  std::string body_message;
  std::string action;
  std::string user_face;
  std::string user_name;
  int32_t category = 0;
  int32_t send_time = 0;
};

struct AffairsNoticeItem : ListItem {
  void Clear() { *this = AffairsNoticeItem(); }

  int32_t user_id = 0;
  std::string user_name;
  std::string user_face;
  std::string gp_name;
  std::string avatar;
  int32_t pid = 0;
  std::string subject;
  int32_t status = 0;
  std::string content;
  int32_t task_id = 0;
  int32_t priority = 0;
  int32_t send_time = 0;
  std::string message;
  int32_t gid = 0;
  int32_t report_id = 0;
  int32_t apply_id = 0;
};

// The sender's name with what happened to the request, then the message
// ("留言：" or, for a refusal, "拒绝理由："); the message alone when the
// sender's name is empty.
std::string FriendRequestNoticeText(const FriendVerifyItem& item);

bool ParseFriendNoticeJson(FriendVerifyItem& item, const std::string& json);
bool ParseSystemNoticeJson(SystemNoticeItem& item, const std::string& json);
bool ParseCommunityNoticeJson(CommunityNoticeItem& item, const std::string& json);
bool ParseAffairsNoticeJson(AffairsNoticeItem& item, const std::string& json);

#endif  // ZELANI_STORE_NOTICE_ITEMS_H_
