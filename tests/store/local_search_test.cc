#include "store/local_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "answer_test_util.h"

namespace {

class LocalSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.friend_groups.AddGroup(1, "", 0));
    ASSERT_TRUE(store.friend_groups.AddGroup(2, "", 0));
    AddFriend(1, MakeUser(10001, 1, "\xD5\xC5\xC8\xFD"));              // 张三
    AddFriend(1, MakeUser(10002, 1, "\xC0\xEE\xCB\xC4", "\xD0\xA1\xC3\xF7"));  // 李四, 小明
    AddFriend(2, MakeUser(20086, 2, ""));
    store.friend_groups.FindGroup(1)->members()[0]->face = "z.png";
    AddTable("T1", 5566, "\xD5\xC5\xC8\xFD\xB5\xC4\xC8\xBA");  // 张三的群
    AddTable("T2", 7788, "");

    // Neither the own user nor other known users are searched.
    store.own_user.user_id = 9;
    store.own_user.user_name = "\xD5\xC5\xC8\xFD";
    auto other = MakeUser(30001, kNoGroup, "\xD5\xC5\xC8\xFD");
    ASSERT_TRUE(store.other_users.AddUnique(other));
  }
  void AddFriend(int32_t group, std::unique_ptr<UserRecord> u) {
    ASSERT_TRUE(store.friend_groups.FindGroup(group)->AddMember(u, false));
  }
  void AddTable(const std::string& tid, int32_t show_id, const std::string& name) {
    auto r = std::make_unique<RoundtableRecord>();
    r->tid = tid;
    r->show_id = show_id;
    r->name = name;
    r->face_l = tid + ".png";
    ASSERT_TRUE(store.roundtables.AddUnique(r));
  }
  std::vector<std::string> Ids(const std::string& keyword) {
    Json::Value a = ParseAnswer(SearchLocalByKeyword(store, keyword));
    EXPECT_EQ(a["count"].asUInt(), a["data"].size()) << keyword;
    std::vector<std::string> ids;
    for (const Json::Value& e : a["data"]) ids.push_back(e["id"].asString());
    return ids;
  }
  LocalStore store;
};

TEST_F(LocalSearchTest, Golden) {
  EXPECT_EQ(SearchLocalByKeyword(store, "zs"),
            "{\"count\":2,\"data\":["
            "{\"face\":\"z.png\",\"id\":\"10001\",\"name\":\"张三\"},"
            "{\"face\":\"T1.png\",\"id\":\"T1\",\"name\":\"张三的群\"}]}\n");
  EXPECT_EQ(SearchLocalByKeyword(store, "nothing"), "{\"count\":0,\"data\":null}\n");
  EXPECT_EQ(SearchLocalByKeyword(LocalStore(), ""), "{\"count\":0,\"data\":null}\n");
}

TEST_F(LocalSearchTest, Keywords) {
  using IdList = std::vector<std::string>;
  const struct {
    std::string keyword;
    IdList ids;
  } cases[] = {
      {"", {"10001", "10002", "20086", "T1", "T2"}},  // friends first, then round tables
      {"ZS", {"10001", "T1"}},
      {"张", {"10001", "T1"}},  // UTF-8, matched in the store's GBK
      {"xiaoming", {"10002"}},  // the nick name's pinyin
      {"LS", {"10002"}},
      {"0086", {"20086"}},
      {"778", {"T2"}},          // show_id
      {"T1", {}},               // the tid is not searched
      {"\xFF\xFE", {}},         // invalid UTF-8
      {std::string(200000, 'z'), {}},
      {std::string("zs\0x", 4), {"10001", "T1"}},  // the keyword ends at the NUL
  };
  for (const auto& c : cases) EXPECT_EQ(Ids(c.keyword), c.ids) << c.keyword.substr(0, 20);
}

TEST_F(LocalSearchTest, DisplayNames) {
  Json::Value a = ParseAnswer(SearchLocalByKeyword(store, ""));
  EXPECT_EQ(a["data"][0]["name"].asString(), "张三");
  EXPECT_EQ(a["data"][1]["name"].asString(), "小明");   // nick name first
  EXPECT_EQ(a["data"][2]["name"].asString(), "20086");  // no name at all
  EXPECT_EQ(a["data"][4]["name"].asString(), "7788");   // round table without a name
}

// The answers write the texts kept beside each record's search texts; they
// follow a record that changes after a search.
TEST_F(LocalSearchTest, AnswersFollowChangedRecords) {
  ASSERT_EQ(Ids("zs"), (std::vector<std::string>{"10001", "T1"}));
  UserRecord& u = *store.friend_groups.FindGroup(1)->members()[0];
  RoundtableRecord& table = *store.roundtables.records[0];
  u.user_name = "\xCD\xF5\xCE\xE5";  // 王五
  u.user_id = 10009;
  table.name = "";
  EXPECT_EQ(SearchLocalByKeyword(store, "ww"),
            "{\"count\":1,\"data\":[{\"face\":\"z.png\",\"id\":\"10009\",\"name\":\"王五\"}]}\n");
  EXPECT_EQ(Ids("zs"), std::vector<std::string>{});
  u.nick_name = "\xC0\xCF\xCD\xF5";  // 老王
  Json::Value a = ParseAnswer(SearchLocalByKeyword(store, "lw"));
  ASSERT_EQ(a["count"].asInt(), 1);
  EXPECT_EQ(a["data"][0]["name"].asString(), "老王");
  a = ParseAnswer(SearchLocalByKeyword(store, "5566"));
  ASSERT_EQ(a["count"].asInt(), 1);
  EXPECT_EQ(a["data"][0]["name"].asString(), "5566");
}

}  // namespace
