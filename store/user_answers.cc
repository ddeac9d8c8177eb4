#include "store/user_answers.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "store/json_text_writer.h"
#include "store/local_answer.h"

namespace {

// The UTF-8 name of the first group with each id, converted once per
// answer rather than once per friend.
class GroupNames {
 public:
  explicit GroupNames(const FriendGroupList& groups) {
    for (const auto& group : groups.groups()) {
      if (Find(group->group_id) == nullptr) {
        names_.push_back({group->group_id, AnsiToUtf8(group->group_name)});
      }
    }
  }

  // Null when no group has the id.
  const std::string* Find(int32_t group_id) {
    // Friends come group by group: the last group asked for usually answers.
    if (last_ < names_.size() && names_[last_].first == group_id) return &names_[last_].second;
    // A miss in the remembered slot falls back to a full scan, which moves the slot to the group
    // found. An unknown id leaves it where it was.
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i].first == group_id) {
        last_ = i;
        return &names_[i].second;
      }
    }
    return nullptr;
  }

 private:
  // Filled only in the constructor. Find hands out pointers into it, and growing it later could
  // move the texts they point to.
  std::vector<std::pair<int32_t, std::string>> names_;
  size_t last_ = 0;
};

// One friend of a friend list, members in the order jsoncpp sorts them.
void WriteFriend(JsonTextWriter& w, const UserRecord& user, GroupNames& group_names) {
  const std::string* group_name = group_names.Find(user.group_id);
  w.BeginObject();
  w.Key("email");
  w.AnsiText(user.email);
  w.Key("face_s");
  w.AnsiText(user.face);
  w.Key("gender");
  w.Int(user.gender);
  w.Key("group_id");
  w.Int(user.group_id);
  w.Key("group_name");
  w.Text(group_name ? *group_name : std::string_view());
  w.Key("is_vip");
  w.Bool(user.is_vip);
  w.Key("location");
  w.AnsiText(user.location);
  w.Key("nick_name");
  w.Text(user.NickNameUtf8());
  w.Key("sign");
  w.Text("");
  w.Key("user_id");
  w.Text(user.IdText());
  w.Key("user_name");
  w.Text(user.UserNameUtf8());
  w.EndObject();
}

}  // namespace

std::string SelfUserInfoToJson(const UserRecord& own_user) {
  Json::Value a(Json::objectValue);
  a["email"] = JsonText(own_user.email);
  a["face_s"] = JsonText(own_user.face);
  a["gender"] = own_user.gender;
  a["is_vip"] = own_user.is_vip;
  a["location"] = JsonText(own_user.location);
  a["nick_name"] = JsonText(own_user.nick_name);
  // Decimal text here, while the friend and user info answers give the id as a number.
  a["user_id"] = IntToDecimal(own_user.user_id);
  a["user_name"] = JsonText(own_user.user_name);
  // Written without LocalAnswer, so the fields stand at the top level of the answer.
  return WriteLocalAnswer(a);
}

std::string FriendInfoToJson(const UserRecord& user) {
  Json::Value d(Json::objectValue);
  d["age"] = user.age;
  d["birthday"] = JsonText(user.birthday);
  d["desc"] = JsonText(user.desc);
  d["email"] = JsonText(user.email);
  d["face_l"] = JsonText(user.face);
  d["gender"] = user.gender;
  d["group_id"] = user.group_id;
  d["introduce"] = JsonText(user.introduce);
  d["is_forever"] = JsonFlag(user.is_forever);
  d["is_global_vip"] = JsonFlag(user.is_global_vip);
  d["is_liang"] = JsonFlag(user.is_liang);
  d["is_vip"] = JsonFlag(user.is_vip);
  d["location"] = JsonText(user.location);
  d["mobile"] = JsonText(user.mobile);
  d["nick_name"] = JsonText(user.nick_name);
  d["star"] = JsonText(user.star);
  d["user_id"] = user.user_id;
  d["user_name"] = JsonText(user.user_name);
  return WriteLocalAnswer(LocalAnswer(std::move(d)));
}

std::string UserInfoToJson(const UserRecord& user) {
  Json::Value d(Json::objectValue);
  d["birthday"] = JsonText(user.birthday);
  d["desc"] = JsonText(user.desc);
  d["email"] = JsonText(user.email);
  d["gender"] = user.gender;
  d["introduce"] = JsonText(user.introduce);
  d["is_forever"] = JsonFlag(user.is_forever);
  // Friendship is not stored as a flag here; being in any group is what counts.
  d["is_friend"] = user.group_id != kNoGroup;
  d["is_global_vip"] = JsonFlag(user.is_global_vip);
  d["is_liang"] = user.is_liang;
  d["is_vip"] = user.is_vip;
  d["mobile"] = JsonText(user.mobile);
  d["name"] = JsonText(user.user_name);
  // The nick name goes out as "remark", while "name" and "user_name" both carry the user name.
  d["remark"] = JsonText(user.nick_name);
  d["star"] = JsonText(user.star);
  d["user_face"] = JsonText(user.face);
  d["user_id"] = user.user_id;
  d["user_name"] = JsonText(user.user_name);
  return WriteLocalAnswer(LocalAnswer(std::move(d)));
}

std::string FriendListToJson(const FriendGroupList& groups, const FriendListFilter& filter) {
  // Every record's match would lowercase its own copy; once is the same.
  std::string lowered = filter.keyword.value_or("");
  AsciiToLower(lowered);
  std::vector<const UserRecord*> matches;
  for (const auto& group : groups.groups()) {
    if (filter.group_id && *filter.group_id != group->group_id) continue;
    for (const auto& user : group->members()) {
      if (filter.keyword && !user->MatchLowercaseKeyword(lowered)) continue;
      matches.push_back(user.get());
    }
  }

  // A friend list may hold thousands of friends: the text is written
  // straight, about 230 bytes a friend with Latin names.
  const uint32_t start = static_cast<uint32_t>(filter.start.value_or(0));
  size_t end = matches.size();
  if (filter.limit) end = std::min<size_t>(end, size_t{start} + static_cast<uint32_t>(*filter.limit));
  std::string text;
  text.reserve(256 + (end > start ? end - start : 0) * 256);
  JsonTextWriter w(&text);
  w.BeginObject();
  w.Key("code");
  w.Int(0);
  w.Key("count");
  w.UInt(matches.size());
  if (end > start) {
    GroupNames group_names(groups);
    w.Key("friends");
    w.BeginArray();
    for (size_t i = start; i < end; ++i) WriteFriend(w, *matches[i], group_names);
    w.EndArray();
  }
  if (filter.group_id) {
    w.Key("group_id");
    w.Int(*filter.group_id);
  }
  w.Key("index");
  w.Text("");
  if (filter.keyword) {
    w.Key("keyword");
    w.AnsiText(*filter.keyword);
  }
  if (filter.limit) {
    w.Key("limit");
    w.Int(*filter.limit);
  }
  w.Key("message");
  w.Text("");
  w.Key("nav");
  w.Text("friend");
  if (filter.start) {
    w.Key("start");
    w.Int(*filter.start);
  }
  w.Key("state");
  w.Bool(true);
  w.Key("total");
  w.Int(groups.total_friends);
  w.Key("vip");
  w.Bool(false);
  w.EndObject();
  w.EndAnswer();
  return text;
}

std::string GroupListToJson(const FriendGroupList& groups) {
  Json::Value answer;  // null until the first group
  for (const auto& group : groups.groups()) {
    Json::Value g(Json::objectValue);
    g["group_id"] = group->group_id;
    g["group_name"] = JsonText(group->group_name);
    g["total"] = group->total;
    answer[IntToDecimal(group->group_id)] = std::move(g);
  }
  return WriteLocalAnswer(answer);
}
