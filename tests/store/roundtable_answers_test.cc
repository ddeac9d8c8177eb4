/*
 * Compares the JSON answers for a single round table and for the list of them with exact expected
 * text. The records come mostly from Table(), whose GBK names must come out as UTF-8. Key order,
 * number forms and the final newline are all part of the comparison, so changing any of them
 * breaks these tests.
 */
#include "store/roundtable_answers.h"

#include <gtest/gtest.h>

#include "answer_test_util.h"

namespace {

std::unique_ptr<RoundtableRecord> Table(const std::string& tid) {
  auto r = std::make_unique<RoundtableRecord>();
  r->tid = tid;
  r->show_id = 778899;
  r->name = "\xC8\xBA\xC1\xC4";  // 群聊
  r->face_l = "r.png";
  r->create_time = 1700000000;
  r->creater = 10001;
  r->member_limit = 200;
  r->show_nick_name = true;
  return r;
}

TEST(RoundtableAnswers, InfoGolden) {
  auto r = Table("T100");
  // Without members the "members_info" key is absent, not an empty array.
  EXPECT_EQ(RoundtableInfoToJson(*r),
            "{\"code\":0,\"data\":{\"create_time\":1700000000,\"creater\":10001,"
            "\"face_l\":\"r.png\",\"member_limit\":200,\"name\":\"群聊\",\"show_id\":778899,"
            "\"show_nick_name\":1,\"tid\":\"T100\",\"voice\":0},\"message\":\"\","
            "\"state\":true}\n");
  ASSERT_TRUE(r->AddMember("\xD5\xC5\xC8\xFD", true, 10001));  // 张三
  ASSERT_TRUE(r->AddMember("Bob", false, 10002));
  r->voice = true;
  EXPECT_EQ(RoundtableInfoToJson(*r),
            "{\"code\":0,\"data\":{\"create_time\":1700000000,\"creater\":10001,"
            "\"face_l\":\"r.png\",\"member_limit\":200,\"members_info\":["
            "{\"is_creater\":1,\"nick_name\":\"张三\",\"user_id\":10001},"
            "{\"is_creater\":0,\"nick_name\":\"Bob\",\"user_id\":10002}],"
            "\"name\":\"群聊\",\"show_id\":778899,\"show_nick_name\":1,\"tid\":\"T100\","
            "\"voice\":1},\"message\":\"\",\"state\":true}\n");
}

TEST(RoundtableAnswers, ListGolden) {
  RoundtableList list;
  // An empty list gives a null "data"; once there are tables, it becomes an object that holds an
  // inner "data" array.
  EXPECT_EQ(RoundtableListToJson(list),
            "{\"code\":0,\"data\":null,\"message\":\"\",\"q_sign\":\"q_sign\",\"state\":true,"
            "\"stime\":0}\n");
  auto first = Table("T100");
  first->AddMember("Bob", false, 10002);  // members are not listed
  // A record with only a tid shows what unset fields look like in the answer.
  auto second = std::make_unique<RoundtableRecord>();
  second->tid = "T7";
  ASSERT_TRUE(list.AddUnique(first));
  ASSERT_TRUE(list.AddUnique(second));
  // Here creater and show_id are strings, "10001" and "778899", while the single-table answer
  // writes them as numbers.
  EXPECT_EQ(RoundtableListToJson(list),
            "{\"code\":0,\"data\":{\"data\":["
            "{\"create_time\":1700000000,\"creater\":\"10001\",\"face_l\":\"r.png\","
            "\"member_limit\":200,\"name\":\"群聊\",\"show_id\":\"778899\",\"show_nick_name\":1,"
            "\"tid\":\"T100\",\"voice\":0},"
            "{\"create_time\":0,\"creater\":\"0\",\"face_l\":\"\",\"member_limit\":0,\"name\":\"\","
            "\"show_id\":\"0\",\"show_nick_name\":0,\"tid\":\"T7\",\"voice\":0}]},"
            "\"message\":\"\",\"q_sign\":\"q_sign\",\"state\":true,\"stime\":0}\n");
}

}  // namespace
