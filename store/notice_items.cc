#include "store/notice_items.h"

#include <json/json.h>

#include "store/payload_reader.h"

namespace {

// Fills a copy of `item` with `read` and keeps it only when every member
// read, so a payload that fails leaves the item as it was.
template <typename Item, typename Read>
bool ParseInto(Item& item, const std::string& json, Read read) {
  Json::Value root;
  if (!ParsePayloadObject(json, root)) return false;
  Item parsed = item;
  PayloadReader in(root);
  read(in, parsed);
  if (!in.ok()) return false;
  item = parsed;
  return true;
}

}  // namespace

std::string FriendRequestNoticeText(const FriendVerifyItem& item) {
  if (item.from_name.empty()) return item.message;
  std::string text = item.from_name;
  switch (item.t) {
    case 1:
      text += "\xc7\xeb\xc7\xf3\xcc\xed\xbc\xd3\xc4\xe3\xce\xaa\xba\xc3\xd3\xd1";  // 请求添加你为好友
      break;
    case 4:
      text += "\xcd\xac\xd2\xe2\xc1\xcb\xc4\xe3\xb5\xc4\xba\xc3\xd3\xd1\xc7\xeb\xc7\xf3";  // 同意了你的好友请求
      break;
    case 5:
      text += "\xbe\xdc\xbe\xf8\xc1\xcb\xc4\xe3\xb5\xc4\xba\xc3\xd3\xd1\xc7\xeb\xc7\xf3";  // 拒绝了你的好友请求
      break;
    case 10:
      text += "\xc4\xe3\xc3\xc7\xd2\xd1\xbe\xad\xb3\xc9\xce\xaa\xba\xc3\xd3\xd1";  // 你们已经成为好友
      break;
    default:
      break;
  }
  if (!item.message.empty()) {
    text += "  ";
    text += item.t == 5 ? "\xbe\xdc\xbe\xf8\xc0\xed\xd3\xc9\xa3\xba"  // 拒绝理由：
                        : "\xc1\xf4\xd1\xd4\xa3\xba";                 // 留言：
    text += item.message;
  }
  return text;
}

std::string CommunityNoticeItem::AlertText() const {
  if (subject.empty()) return message;
  return message + ":" + subject;
}

bool ParseFriendNoticeJson(FriendVerifyItem& item, const std::string& json) {
  return ParseInto(item, json, [](PayloadReader& in, FriendVerifyItem& it) {
    in.Text("message", it.message);
    in.Number("from_id", it.from_id);
    in.TextOrNumber("from_name", it.from_name);
    in.Number("notice_id", it.notice_id);
    in.Number("send_time", it.send_time);
    in.IntegerOnly("t", it.t);
  });
}

bool ParseSystemNoticeJson(SystemNoticeItem& item, const std::string& json) {
  return ParseInto(item, json, [](PayloadReader& in, SystemNoticeItem& it) {
    in.Text("message", it.message);
    in.Number("send_time", it.send_time);
    in.IntegerOnly("t", it.t);
  });
}

bool ParseCommunityNoticeJson(CommunityNoticeItem& item, const std::string& json) {
  return ParseInto(item, json, [](PayloadReader& in, CommunityNoticeItem& it) {
    in.Text("message", it.message);
    in.Number("from_id", it.from_id);
    in.Number("unread", it.unread);
    in.Number("_qid", it._qid);
    in.Number("tid", it.tid);
    in.Text("uqd", it.uqd);
    in.Text("content", it.content);
    in.Text("subject", it.subject);
    in.Text("gp_name", it.gp_name);
    in.Number("notice_id", it.notice_id);
    in.Text("body_message", it.body_message);
    in.Text("action", it.action);
    in.Text("user_face", it.user_face);
    in.TextOrNumber("user_name", it.user_name);
    in.Number("category", it.category);
    in.Number("send_time", it.send_time);
  });
}

bool ParseAffairsNoticeJson(AffairsNoticeItem& item, const std::string& json) {
  return ParseInto(item, json, [](PayloadReader& in, AffairsNoticeItem& it) {
    in.Number("user_id", it.user_id);
    in.Text("user_name", it.user_name);
    in.Text("user_face", it.user_face);
    in.Text("gp_name", it.gp_name);
    in.Text("avatar", it.avatar);
    in.Number("pid", it.pid);
    in.Text("subject", it.subject);
    in.Number("status", it.status);
    in.Text("content", it.content);
    in.Number("task_id", it.task_id);
    in.Number("priority", it.priority);
    in.Number("send_time", it.send_time);
    in.Text("message", it.message);
    in.Number("gid", it.gid);
    in.Number("report_id", it.report_id);
    in.Number("apply_id", it.apply_id);
  });
}
