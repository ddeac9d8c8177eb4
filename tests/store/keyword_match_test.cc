#include <gtest/gtest.h>

#include <string>

#include "store/roundtables.h"
#include "store/user_record.h"

namespace {

// GBK bytes of the names used below.
const char kZhangSan[] = "\xD5\xC5\xC8\xFD";  // 张三
const char kLiSi[] = "\xC0\xEE\xCB\xC4";      // 李四
const char kZhang[] = "\xD5\xC5";             // 张
const char kQunLiao[] = "\xC8\xBA\xC1\xC4";    // 群聊

TEST(UserRecordMatchKeyword, Cases) {
  UserRecord u;
  u.user_id = 10086;
  u.user_name = kZhangSan;
  u.nick_name = "Tom Lee";
  u.email = "kate@example.com";
  u.mobile = "13800";
  u.desc = "beijing";
  u.location = "shanghai";
  u.introduce = "intro";
  const struct {
    std::string keyword;
    bool match;
  } cases[] = {
      {"", true},           // the empty text is in the id
      {"008", true},        // id substring
      {"10086", true},
      {"zs", true},         // initials
      {"ZS", true},
      {"zhangsan", true},   // full pinyin without separators
      {"ZhangSan", true},
      {"angs", true},       // inside the full pinyin
      {kZhang, true},       // the GBK text itself
      {"tom", true},        // nick name, either case
      {"LEE", true},
      {"m l", true},
      {"zsx", false},
      {"tl", false},        // an ASCII name has no initials of its own
      {"kate", false},      // e-mail only
      {"138", false},       // mobile only
      {"beijing", false},   // description only
      {"shanghai", false},  // location only
      {"intro", false},
      {std::string("zs\0", 3), false},
      // The name's three texts are searched as one: nothing matches across
      // the end of one and the start of the next.
      {std::string("san\0zs", 6), false},
      {std::string("\xFD\0z", 3), false},
      {std::string("ngsanz"), false},
      {std::string(1, '\0'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(u.MatchKeyword(c.keyword), c.match) << c.keyword;
}

TEST(UserRecordMatchKeyword, FollowsChangedFields) {
  UserRecord u;
  u.user_id = 1;
  u.nick_name = kZhangSan;
  EXPECT_TRUE(u.MatchKeyword("zs"));
  u.nick_name = kLiSi;
  EXPECT_FALSE(u.MatchKeyword("zs"));
  EXPECT_TRUE(u.MatchKeyword("LS"));
  u.nick_name.clear();
  u.user_name = "Kate";
  EXPECT_FALSE(u.MatchKeyword("ls"));
  EXPECT_TRUE(u.MatchKeyword("KAT"));
  u.user_id = 4455;
  EXPECT_TRUE(u.MatchKeyword("45"));
  u.user_id = 1;
  EXPECT_FALSE(u.MatchKeyword("45"));
}

TEST(RoundtableMatchKeyword, CasesAndDisplayName) {
  RoundtableRecord r;
  r.show_id = 778899;
  r.name = std::string("Dev") + kQunLiao;
  const struct {
    const char* keyword;
    bool match;
  } cases[] = {
      {"", true},       {"DEV", true},     {"devq", true}, {"QL", true},
      {"qunliao", true}, {"7788", true},   {kQunLiao, true}, {"xyz", false},
      {"99000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(r.MatchKeyword(c.keyword), c.match) << c.keyword;
  EXPECT_EQ(r.DisplayName(), r.name);

  RoundtableRecord unnamed;
  EXPECT_EQ(unnamed.DisplayName(), "0");
  EXPECT_TRUE(unnamed.MatchKeyword("0"));
  unnamed.show_id = 42;
  EXPECT_EQ(unnamed.DisplayName(), "42");
  EXPECT_TRUE(unnamed.MatchKeyword("42"));
  EXPECT_FALSE(unnamed.MatchKeyword("0"));
}

TEST(KeywordMatch, MalformedTextNeverFails) {
  UserRecord u;
  u.user_id = -2147483647 - 1;
  u.user_name = "\xD5";                       // lead byte alone
  u.nick_name = std::string("\xA1\0\xD5\xC5", 4);  // NUL inside
  EXPECT_TRUE(u.MatchKeyword("-2147483648"));
  EXPECT_TRUE(u.MatchKeyword(std::string("\0zh", 3)));
  EXPECT_FALSE(u.MatchKeyword(std::string(100000, '\xD5')));
}

}  // namespace
