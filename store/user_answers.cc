#include "store/user_answers.h"

#include <vector>

#include "base/text.h"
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
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i].first == group_id) {
        last_ = i;
        return &names_[i].second;
      }
    }
    return nullptr;
  }

 private:
  std::vector<std::pair<int32_t, std::string>> names_;
  size_t last_ = 0;
};

// A friend list may hold thousands of friends: jsoncpp copies every key
// into each object unless it is static, and the texts are referred to (the
// answer is written before the records can change).
Json::Value FriendObject(const UserRecord& user, GroupNames& group_names) {
  static const Json::StaticString kEmail("email"), kFaceS("face_s"), kGender("gender"),
      kGroupId("group_id"), kGroupName("group_name"), kIsVip("is_vip"), kLocation("location"),
      kNickName("nick_name"), kSign("sign"), kUserId("user_id"), kUserName("user_name");
  static const std::string kEmpty;
  const std::string* group_name = group_names.Find(user.group_id);
  Json::Value f(Json::objectValue);
  f[kEmail] = JsonTextRef(user.email);
  f[kFaceS] = JsonTextRef(user.face);
  f[kGender] = user.gender;
  f[kGroupId] = user.group_id;
  f[kGroupName] = JsonUtf8Ref(group_name ? *group_name : kEmpty);
  f[kIsVip] = user.is_vip;
  f[kLocation] = JsonTextRef(user.location);
  f[kNickName] = JsonUtf8Ref(user.NickNameUtf8());
  f[kSign] = JsonUtf8Ref(kEmpty);
  f[kUserId] = JsonUtf8Ref(user.IdText());
  f[kUserName] = JsonUtf8Ref(user.UserNameUtf8());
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

  // Outlives the answer's tree, which refers to its texts.
  GroupNames group_names(groups);
  Json::Value answer = LocalAnswerHead();
  const uint32_t start = static_cast<uint32_t>(filter.start.value_or(0));
  if (start < matches.size()) {
    Json::Value friends(Json::arrayValue);
    for (size_t i = start; i < matches.size(); ++i) {
      if (filter.limit && friends.size() >= static_cast<uint32_t>(*filter.limit)) break;
      friends.append(FriendObject(*matches[i], group_names));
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
  for (const auto& group : groups.groups()) {
    Json::Value g(Json::objectValue);
    g["group_id"] = group->group_id;
    g["group_name"] = JsonText(group->group_name);
    g["total"] = group->total;
    answer[IntToDecimal(group->group_id)] = std::move(g);
  }
  return WriteLocalAnswer(answer);
}
