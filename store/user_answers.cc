#include "store/user_answers.h"

#include <vector>

#include "base/text.h"
#include "store/local_answer.h"

namespace {

// A friend list may hold thousands of friends, and jsoncpp copies every key
// into each object unless it is static.
Json::Value FriendObject(const UserRecord& user, const FriendGroupList& groups) {
  static const Json::StaticString kEmail("email"), kFaceS("face_s"), kGender("gender"),
      kGroupId("group_id"), kGroupName("group_name"), kIsVip("is_vip"), kLocation("location"),
      kNickName("nick_name"), kSign("sign"), kUserId("user_id"), kUserName("user_name");
  const FriendGroup* group = groups.FindGroup(user.group_id);
  Json::Value f(Json::objectValue);
  f[kEmail] = JsonText(user.email);
  f[kFaceS] = JsonText(user.face);
  f[kGender] = user.gender;
  f[kGroupId] = user.group_id;
  f[kGroupName] = group ? JsonText(group->group_name) : Json::Value("");
  f[kIsVip] = user.is_vip;
  f[kLocation] = JsonText(user.location);
  f[kNickName] = JsonText(user.nick_name);
  f[kSign] = "";
  f[kUserId] = IntToDecimal(user.user_id);
  f[kUserName] = JsonText(user.user_name);
  return f;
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
  a["user_id"] = IntToDecimal(own_user.user_id);
  a["user_name"] = JsonText(own_user.user_name);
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
  d["is_friend"] = user.group_id != kNoGroup;
  d["is_global_vip"] = JsonFlag(user.is_global_vip);
  d["is_liang"] = user.is_liang;
  d["is_vip"] = user.is_vip;
  d["mobile"] = JsonText(user.mobile);
  d["name"] = JsonText(user.user_name);
  d["remark"] = JsonText(user.nick_name);
  d["star"] = JsonText(user.star);
  d["user_face"] = JsonText(user.face);
  d["user_id"] = user.user_id;
  d["user_name"] = JsonText(user.user_name);
  return WriteLocalAnswer(LocalAnswer(std::move(d)));
}

std::string FriendListToJson(const FriendGroupList& groups, const FriendListFilter& filter) {
  std::vector<const UserRecord*> matches;
  for (const auto& group : groups.groups) {
    if (filter.group_id && *filter.group_id != group->group_id) continue;
    for (const auto& user : group->members) {
      if (filter.keyword && !user->MatchKeyword(*filter.keyword)) continue;
      matches.push_back(user.get());
    }
  }

  Json::Value answer = LocalAnswerHead();
  const uint32_t start = static_cast<uint32_t>(filter.start.value_or(0));
  if (start < matches.size()) {
    Json::Value friends(Json::arrayValue);
    for (size_t i = start; i < matches.size(); ++i) {
      if (filter.limit && friends.size() >= static_cast<uint32_t>(*filter.limit)) break;
      friends.append(FriendObject(*matches[i], groups));
    }
    if (!friends.empty()) answer["friends"] = std::move(friends);
  }
  answer["nav"] = "friend";
  answer["total"] = groups.total_friends;
  answer["count"] = static_cast<Json::UInt64>(matches.size());
  answer["index"] = "";
  answer["vip"] = false;
  if (filter.group_id) answer["group_id"] = *filter.group_id;
  if (filter.keyword) answer["keyword"] = JsonText(*filter.keyword);
  if (filter.limit) answer["limit"] = *filter.limit;
  if (filter.start) answer["start"] = *filter.start;
  return WriteLocalAnswer(answer);
}

std::string GroupListToJson(const FriendGroupList& groups) {
  Json::Value answer;  // null until the first group
  for (const auto& group : groups.groups) {
    Json::Value g(Json::objectValue);
    g["group_id"] = group->group_id;
    g["group_name"] = JsonText(group->group_name);
    g["total"] = group->total;
    answer[IntToDecimal(group->group_id)] = std::move(g);
  }
  return WriteLocalAnswer(answer);
}
