#include "store/user_answers.h"

#include <gtest/gtest.h>

#include <vector>

#include "answer_test_util.h"

namespace {

// is_liang and is_vip are set while is_forever keeps its default, so flags of both values appear
// in the expected text.
UserRecord FullUser() {
  UserRecord u;
  u.user_id = 10001;
  u.group_id = 9;
  u.user_name = "\xD5\xC5\xC8\xFD";  // 张三
  u.nick_name = "Tom";
  u.desc = "say \"hi\"";
  u.email = "a@b.c";
  u.mobile = "138";
  u.introduce = "hi";
  u.face = "http://f/1.png";
  u.gender = 1;
  u.age = 30;
  u.location = "\xB1\xB1\xBE\xA9";  // 北京
  u.birthday = "1990-01-01";
  u.star = "s";
  u.is_liang = true;
  u.is_vip = true;
  return u;
}

TEST(UserAnswers, GoldenLines) {
  const UserRecord u = FullUser();
  // The three answers write the same fields differently. user_id is a string here and a number in
  // the other two; is_vip is a JSON boolean here and in UserInfoToJson, but 1 in FriendInfoToJson.
  EXPECT_EQ(SelfUserInfoToJson(u),
            "{\"email\":\"a@b.c\",\"face_s\":\"http://f/1.png\",\"gender\":1,\"is_vip\":true,"
            "\"location\":\"北京\",\"nick_name\":\"Tom\",\"user_id\":\"10001\","
            "\"user_name\":\"张三\"}\n");
  EXPECT_EQ(FriendInfoToJson(u),
            "{\"code\":0,\"data\":{\"age\":30,\"birthday\":\"1990-01-01\","
            "\"desc\":\"say \\\"hi\\\"\",\"email\":\"a@b.c\",\"face_l\":\"http://f/1.png\","
            "\"gender\":1,\"group_id\":9,\"introduce\":\"hi\",\"is_forever\":0,"
            "\"is_global_vip\":0,\"is_liang\":1,\"is_vip\":1,\"location\":\"北京\","
            "\"mobile\":\"138\",\"nick_name\":\"Tom\",\"star\":\"s\",\"user_id\":10001,"
            "\"user_name\":\"张三\"},\"message\":\"\",\"state\":true}\n");
  // "name" and "user_name" both carry user_name, and "remark" carries the nickname. "is_friend"
  // has no field of its own: it follows from the group id.
  EXPECT_EQ(UserInfoToJson(u),
            "{\"code\":0,\"data\":{\"birthday\":\"1990-01-01\",\"desc\":\"say \\\"hi\\\"\","
            "\"email\":\"a@b.c\",\"gender\":1,\"introduce\":\"hi\",\"is_forever\":0,"
            "\"is_friend\":true,\"is_global_vip\":0,\"is_liang\":true,\"is_vip\":true,"
            "\"mobile\":\"138\",\"name\":\"张三\",\"remark\":\"Tom\",\"star\":\"s\","
            "\"user_face\":\"http://f/1.png\",\"user_id\":10001,\"user_name\":\"张三\"},"
            "\"message\":\"\",\"state\":true}\n");
}

TEST(UserAnswers, UserInfoOfAnotherUserIsNoFriend) {
  UserRecord u = FullUser();
  u.group_id = kNoGroup;
  EXPECT_FALSE(ParseAnswer(UserInfoToJson(u))["data"]["is_friend"].asBool());
}

TEST(UserAnswers, TextsOutsideGbkAndControlBytes) {
  UserRecord u;
  u.user_name = "\xD5";                          // a lead byte alone
  // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
  // would already end at "ab" and test nothing.
  u.nick_name = std::string("ab\0cd", 5);        // ends at the NUL, as on the way in
  u.location = "\x01\tline\n";
  Json::Value a = ParseAnswer(SelfUserInfoToJson(u));
  EXPECT_EQ(a["nick_name"].asString(), "ab");
  EXPECT_EQ(a["location"].asString(), "\x01\tline\n");
  // What a broken character turns into is left open; the text only has to be non-empty and the
  // answer still valid JSON.
  EXPECT_FALSE(a["user_name"].asString().empty());
}

TEST(GroupList, GoldenLines) {
  FriendGroupList groups;
  EXPECT_EQ(GroupListToJson(groups), "null\n");
  ASSERT_TRUE(groups.AddGroup(9, "\xC5\xF3\xD3\xD1", 2));  // 朋友
  ASSERT_TRUE(groups.AddGroup(10, "\xCD\xAC\xCA\xC2", 0));  // 同事
  // The keys are strings and sort as text, so "10" comes before "9" although it was added later.
  // The totals are the numbers given to AddGroup, as neither group has members here.
  EXPECT_EQ(GroupListToJson(groups),
            "{\"10\":{\"group_id\":10,\"group_name\":\"同事\",\"total\":0},"
            "\"9\":{\"group_id\":9,\"group_name\":\"朋友\",\"total\":2}}\n");
}

class FriendListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deliberately not 5, the number of friends added below, so the tests can tell that "total" is
    // this field and not a count.
    groups.total_friends = 7;
    ASSERT_TRUE(groups.AddGroup(9, "\xC5\xF3\xD3\xD1", 3));
    ASSERT_TRUE(groups.AddGroup(10, "\xCD\xAC\xCA\xC2", 2));
    Add(9, MakeUser(1, 9, "\xD5\xC5\xC8\xFD"));          // 张三
    Add(9, MakeUser(2, 9, "\xC0\xEE\xCB\xC4", "Kate"));  // 李四
    Add(9, MakeUser(3, 9, "bob"));
    Add(10, MakeUser(4, 10, "\xCD\xF5\xCE\xE5"));        // 王五
    Add(10, MakeUser(5, 10, "zoe"));
  }
  void Add(int32_t group, std::unique_ptr<UserRecord> u) {
    // The group has to exist already, because the result of FindGroup is dereferenced. A failed
    // ASSERT here leaves only this helper, not SetUp.
    ASSERT_TRUE(groups.FindGroup(group)->AddMember(u, false));
  }
  FriendGroupList groups;
};

TEST_F(FriendListTest, OneFriendGolden) {
  FriendListFilter f;
  // The filter takes GBK bytes like the records do, and the answer echoes them as UTF-8.
  f.keyword = "\xD5\xC5";  // 张
  EXPECT_EQ(FriendListToJson(groups, f),
            "{\"code\":0,\"count\":1,\"friends\":[{\"email\":\"\",\"face_s\":\"\",\"gender\":-1,"
            "\"group_id\":9,\"group_name\":\"朋友\",\"is_vip\":false,\"location\":\"\","
            "\"nick_name\":\"\",\"sign\":\"\",\"user_id\":\"1\",\"user_name\":\"张三\"}],"
            "\"index\":\"\",\"keyword\":\"张\",\"message\":\"\",\"nav\":\"friend\","
            "\"state\":true,\"total\":7,\"vip\":false}\n");
}

TEST_F(FriendListTest, Filters) {
  // Rows of plain values (a null keyword: none given); each row's filter is
  // made in the loop.
  const std::nullopt_t no = std::nullopt;
  // "count" is the number of matches after group and keyword but before paging, while ids is the
  // page itself. With start 1 and limit 2, five matches give "2" and "3" and a count of 5. A limit
  // of -1 lets everything through, whereas a start of -1 lies beyond the end.
  const struct {
    std::optional<int32_t> group_id;
    const char* keyword;
    std::optional<int32_t> start, limit;
    std::vector<std::string> ids;
    int count;
  } cases[] = {
      {no, nullptr, no, no, {"1", "2", "3", "4", "5"}, 5},
      {10, nullptr, no, no, {"4", "5"}, 2},
      {77, nullptr, no, no, {}, 0},       // no such group
      {no, nullptr, 5, no, {}, 5},        // start equal to the matches
      {no, nullptr, 9, no, {}, 5},
      {no, nullptr, -1, no, {}, 5},       // negative start, as unsigned
      {no, nullptr, 3, no, {"4", "5"}, 5},
      {no, nullptr, no, 2, {"1", "2"}, 5},
      {no, nullptr, no, 0, {}, 5},
      {no, nullptr, no, -1, {"1", "2", "3", "4", "5"}, 5},
      {no, nullptr, 1, 2, {"2", "3"}, 5},
      {no, "", no, no, {"1", "2", "3", "4", "5"}, 5},
      {no, "O", no, no, {"3", "5"}, 2},     // bob, zoe: either case
      {no, "s", no, no, {"1", "2"}, 2},     // zhangsan, lisi
      {9, "ww", no, no, {}, 0},             // wangwu is in group 10
      {10, "ww", 0, 1, {"4"}, 1},
  };
  for (const auto& c : cases) {
    FriendListFilter f;
    f.group_id = c.group_id;
    // Null leaves the keyword unset, while "" sets an empty one: both match everybody, but only
    // the second is echoed.
    if (c.keyword != nullptr) f.keyword = c.keyword;
    f.start = c.start;
    f.limit = c.limit;
    Json::Value a = ParseAnswer(FriendListToJson(groups, f));
    SCOPED_TRACE(a.toStyledString());
    EXPECT_EQ(a["count"].asInt(), c.count);
    EXPECT_EQ(a["total"].asInt(), 7);
    // This has to come before the loop below, since operator[] on a non-const Json::Value adds the
    // missing key.
    EXPECT_EQ(a.isMember("friends"), !c.ids.empty());
    std::vector<std::string> ids;
    for (const Json::Value& friend_object : a["friends"]) ids.push_back(friend_object["user_id"].asString());
    EXPECT_EQ(ids, c.ids);
    // The filters given, and only those, are echoed.
    EXPECT_EQ(a.isMember("group_id"), f.group_id.has_value());
    EXPECT_EQ(a.isMember("keyword"), f.keyword.has_value());
    EXPECT_EQ(a.isMember("start"), f.start.has_value());
    EXPECT_EQ(a.isMember("limit"), f.limit.has_value());
    // An absent key reads as null, which converts to 0 or an empty string, the same values that
    // value_or supplies.
    EXPECT_EQ(a["group_id"].asInt(), f.group_id.value_or(0));
    EXPECT_EQ(a["keyword"].asString(), f.keyword.value_or(""));
    EXPECT_EQ(a["start"].asInt(), f.start.value_or(0));
    EXPECT_EQ(a["limit"].asInt(), f.limit.value_or(0));
  }
}

TEST_F(FriendListTest, GroupNameOfEachFriend) {
  Json::Value a = ParseAnswer(FriendListToJson(groups, FriendListFilter()));
  EXPECT_EQ(a["friends"][0]["group_name"].asString(), "朋友");
  EXPECT_EQ(a["friends"][4]["group_name"].asString(), "同事");
  // A friend whose group id names no group (moved away meanwhile).
  groups.FindGroup(10)->members()[0]->group_id = 55;
  a = ParseAnswer(FriendListToJson(groups, FriendListFilter()));
  EXPECT_EQ(a["friends"][3]["group_id"].asInt(), 55);
  EXPECT_EQ(a["friends"][3]["group_name"].asString(), "");
}

TEST_F(FriendListTest, FollowsChangedRecords) {
  FriendListFilter all;
  ASSERT_EQ(ParseAnswer(FriendListToJson(groups, all))["friends"][0]["user_name"].asString(), "张三");
  UserRecord& u = *groups.FindGroup(9)->members()[0];
  u.user_name = "\xCD\xF5\xCE\xE5";  // 王五
  u.nick_name = "\xC0\xCF\xCD\xF5";  // 老王
  u.user_id = 77;
  groups.FindGroup(9)->group_name = "\xBC\xD2\xC8\xCB";  // 家人
  Json::Value f = ParseAnswer(FriendListToJson(groups, all))["friends"][0];
  EXPECT_EQ(f["user_name"].asString(), "王五");
  EXPECT_EQ(f["nick_name"].asString(), "老王");
  EXPECT_EQ(f["user_id"].asString(), "77");
  EXPECT_EQ(f["group_name"].asString(), "家人");
  FriendListFilter by_keyword;
  by_keyword.keyword = "LW";
  Json::Value a = ParseAnswer(FriendListToJson(groups, by_keyword));
  EXPECT_EQ(a["count"].asInt(), 1);
  EXPECT_EQ(a["keyword"].asString(), "LW");  // echoed as given
}

TEST(FriendList, NoGroups) {
  FriendGroupList groups;
  // With no friends the "friends" key is missing, and no filter is echoed because none was given.
  EXPECT_EQ(FriendListToJson(groups, FriendListFilter()),
            "{\"code\":0,\"count\":0,\"index\":\"\",\"message\":\"\",\"nav\":\"friend\","
            "\"state\":true,\"total\":0,\"vip\":false}\n");
}

}  // namespace
