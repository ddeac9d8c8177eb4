// Helpers for the tests of the store's local answers.
#ifndef ZELANI_TESTS_STORE_ANSWER_TEST_UTIL_H_
#define ZELANI_TESTS_STORE_ANSWER_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "store/user_record.h"

inline std::unique_ptr<UserRecord> MakeUser(int32_t id, int32_t group, const std::string& name,
                                            const std::string& nick = "") {
  auto u = std::make_unique<UserRecord>();
  u->user_id = id;
  u->group_id = group;
  u->user_name = name;
  u->nick_name = nick;
  return u;
}

// Parses an answer line, which must end in exactly one line feed.
inline Json::Value ParseAnswer(const std::string& text) {
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  Json::Value value;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  return value;
}

#endif  // ZELANI_TESTS_STORE_ANSWER_TEST_UTIL_H_
