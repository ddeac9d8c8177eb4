/*
 * Feeds JSON text to JsonToMessage and checks either the exact j2pb_error text or the message that
 * results. Most cases go through ErrorOf, which turns the exception into a string, and successful
 * ones are usually read back with MessageToJson, so a table row needs only text in and text out.
 * The remaining tests cover what such a row can't show: nesting limits, partly filled messages,
 * stored widths and repeated conversion into one message.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "bridge_test.pb.h"
#include "json_bridge/json_bridge.h"

namespace {

using bridge_test::Kinds;

// The j2pb_error text, or "" when the text converts.
std::string ErrorOf(const std::string& json, Kinds* msg) {
  try {
    // The size is passed explicitly, so a NUL inside the string reaches the parser instead of
    // ending the text.
    JsonToMessage(json.data(), msg, json.size());
  } catch (const j2pb_error& e) {
    return e.what();
  }
  return "";
}

TEST(JsonToMessage, ErrorTexts) {
  struct Case {
    std::string json;
    const char* error;
  };
  // Types are matched strictly: 1.0 is refused for an integer and 30 for a real. The color
  // 4294967297 is 2^32 + 1, which would become the valid value 1 if it were cut to 32 bits before
  // the lookup, so its row pins a lookup on the full value. Parser errors start with "Load
  // failed", and most conversion errors start with the field's name, but the base64 ones carry no
  // field name.
  const Case cases[] = {
      {"", "Load failed: '[' or '{' expected near end of file"},
      {"{} {}", "Load failed: end of file expected near '{'"},
      {"{\"i32\":1", "Load failed: '}' expected near end of file"},
      {"\"text\"", "Load failed: '[' or '{' expected near '\"text\"'"},
      {"[]", "Malformed JSON: not an object"},
      {"[{\"i32\":1}]", "Malformed JSON: not an object"},
      {"{\"nope\":1}", "Unknown field: nope"},
      {"{\"I32\":1}", "Unknown field: I32"},
      {"{\"inner\":{\"x\":1}}", "Unknown field: x"},
      {"{\"ext_num\":1}", "Unknown field: ext_num"},
      {"{\"r_i32\":1}", "r_i32: Not array"},
      {"{\"r_inner\":{}}", "r_inner: Not array"},
      {"{\"i32\":\"1\"}", "i32: Failed to unpack: Expected integer, got string"},
      {"{\"u64\":1.0}", "u64: Failed to unpack: Expected integer, got real"},
      {"{\"s64\":null}", "s64: Failed to unpack: Expected integer, got null"},
      {"{\"r_i32\":[1,true]}", "r_i32: Failed to unpack: Expected integer, got true"},
      {"{\"flt\":30}", "flt: Failed to unpack: Expected real, got integer"},
      {"{\"dbl\":\"1.5\"}", "dbl: Failed to unpack: Expected real, got string"},
      {"{\"flag\":1}", "flag: Failed to unpack: Expected true or false, got integer"},
      {"{\"flag\":\"true\"}", "flag: Failed to unpack: Expected true or false, got string"},
      {"{\"color\":true}", "color: Not an integer or string"},
      {"{\"r_color\":[1.0]}", "r_color: Not an integer or string"},
      {"{\"color\":7}", "color: Enum value not found"},
      {"{\"color\":4294967297}", "color: Enum value not found"},
      {"{\"color\":\"PURPLE\"}", "color: Enum value not found"},
      {"{\"color\":\"blue\"}", "color: Enum value not found"},
      {"{\"text\":5}", "text: Not a string"},
      {"{\"blob\":null}", "blob: Not a string"},
      {"{\"r_text\":[[]]}", "r_text: Not a string"},
      // Base64 failures reach the caller as j2pb_error too.
      {"{\"blob\":\"Zg\"}", "Invalid base64 data size"},
      {"{\"r_blob\":[\"Zg==\",\"Zm 9\"]}", "Invalid hex data: Zm 9"},
      // Outside text that is not UTF-8, NaN or an infinity never gets in.
      {"{\"text\":\"\xff\"}", "Load failed: unable to decode byte 0xff near '\"'"},
      {"{\"text\":\"a\\u0000b\"}",
       "Load failed: \\u0000 is not allowed without JSON_ALLOW_NUL near '\"a\\u0000b\"'"},
      {"{\"dbl\":NaN}", "Load failed: invalid token near 'NaN'"},
      {"{\"dbl\":1e999}", "Load failed: real number overflow near '1e999'"},
      {"{\"flt\":1e39}", "flt: Failed to unpack: real number overflow"},
      {"{\"i64\":9223372036854775808}",
       "Load failed: too big integer near '9223372036854775808'"},
  };
  // Each row gets a fresh message, so nothing converted by an earlier row can affect it.
  for (const auto& c : cases) {
    Kinds msg;
    EXPECT_EQ(ErrorOf(c.json, &msg), c.error) << c.json;
  }
}

TEST(JsonToMessage, RefusesDeepAndStrayInput) {
  Kinds msg;
  std::string deep = "{\"inner\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // rfind with position 0 tests for a prefix only, because the parser adds the place of the error
  // after this text.
  EXPECT_EQ(ErrorOf(deep, &msg).rfind("Load failed: maximum parsing depth reached", 0), 0u);


  // Only json[0, size) is read; no NUL needed, none honoured.
  const char text[] = {'{', '}', 'x'};
  // A size of 2 ends the text before the 'x', which would otherwise be an error as trailing data.
  EXPECT_NO_THROW(JsonToMessage(text, &msg, 2));
  // The length 5 is needed to build the string, since the literal alone would stop at its NUL. The
  // parser then meets that NUL as extra input after the first object.
  EXPECT_EQ(ErrorOf(std::string("{}\0{}", 5), &msg),
            "Load failed: end of file expected near end of file");
  EXPECT_THROW(JsonToMessage(nullptr, &msg, 0), j2pb_error);
  // A null message must end in a j2pb_error as well; ErrorOf catches nothing else.
  EXPECT_EQ(ErrorOf("{}", nullptr), "No descriptor or reflection");
}

// As deep as the parser lets JSON go, the walk follows a self-nesting message.
TEST(JsonToMessage, FollowsDeepNesting) {
  // With the innermost object this makes 2001 levels, just under jansson's usual limit of 2048. A
  // much larger depth would be refused by the parser before the walk was tested.
  const int depth = 2000;
  std::string json;
  for (int i = 0; i < depth; ++i) json += "{\"next\":";
  json += "{\"depth\":1}" + std::string(depth, '}');
  bridge_test::Node node;
  ASSERT_NO_THROW(JsonToMessage(json.data(), &node, json.size()));
  EXPECT_EQ(MessageToJson(node), json);
}

// Members before the failing one stay converted.
TEST(JsonToMessage, FailureLeavesEarlierMembers) {
  Kinds msg;
  // Members are converted in input order: i32 is set, 1 and 2 are appended, "x" throws, and text
  // is never reached. A caller that catches the error therefore holds a partly filled message.
  EXPECT_EQ(ErrorOf("{\"i32\":5,\"r_i32\":[1,2,\"x\"],\"text\":\"t\"}", &msg),
            "r_i32: Failed to unpack: Expected integer, got string");
  EXPECT_EQ(msg.i32(), 5);
  EXPECT_EQ(msg.r_i32_size(), 2);
  EXPECT_FALSE(msg.has_text());
}

// JSON in, the message's compact JSON out: the stored values as the walk
// writes them back.
TEST(JsonToMessage, TypeMapping) {
  struct Case {
    const char* json;
    const char* written;
  };
  // Integers wrap to the field's width: 4294967297 is 2^32 + 1 and becomes 1, and -1 in a u32
  // becomes 4294967295. Reals come back with up to 17 digits, so 0.1 grows a tail, and a float
  // shows its widened value. A value that is not an object still makes a message field present but
  // empty, while an empty array adds no elements and so leaves no trace. Zero and empty strings
  // are written because the field was set.
  const Case cases[] = {
      {"{}", "{}"},
      {" \n{ }\t", "{}"},
      {"{\"i32\":4294967297}", "{\"i32\":1}"},
      {"{\"i32\":2147483648}", "{\"i32\":-2147483648}"},
      {"{\"i32\":-1,\"s32\":-2,\"sf32\":-3}", "{\"i32\":-1,\"s32\":-2,\"sf32\":-3}"},
      {"{\"s32\":-4294967297}", "{\"s32\":-1}"},
      {"{\"i64\":-9223372036854775808,\"s64\":9223372036854775807,\"sf64\":-1}",
       "{\"i64\":-9223372036854775808,\"s64\":9223372036854775807,\"sf64\":-1}"},
      {"{\"u32\":-1}", "{\"u32\":4294967295}"},
      {"{\"f32\":4294967296}", "{\"f32\":0}"},
      {"{\"u64\":-1,\"f64\":-9223372036854775808}",
       "{\"u64\":-1,\"f64\":-9223372036854775808}"},
      {"{\"dbl\":0.1}", "{\"dbl\":0.10000000000000001}"},
      {"{\"dbl\":-2.5e-300}", "{\"dbl\":-2.5e-300}"},
      {"{\"flt\":0.2}", "{\"flt\":0.20000000298023224}"},
      {"{\"flt\":30.0}", "{\"flt\":30.0}"},
      {"{\"flag\":false}", "{\"flag\":false}"},
      {"{\"color\":\"BLUE\"}", "{\"color\":5}"},
      {"{\"color\":1}", "{\"color\":1}"},
      {"{\"r_color\":[\"GREEN\",5,0]}", "{\"r_color\":[1,5,0]}"},
      {"{\"text\":\"\"}", "{\"text\":\"\"}"},
      {"{\"text\":\"a/\xc3\xa9\\u4e2d\\\"\\\\\\n\"}",
       "{\"text\":\"a/\xc3\xa9\xe4\xb8\xad\\\"\\\\\\n\"}"},
      {"{\"blob\":\"AAEC/w==\"}", "{\"blob\":\"AAEC/w==\"}"},
      {"{\"blob\":\"\"}", "{\"blob\":\"\"}"},
      {"{\"r_blob\":[\"Zg=A\"]}", "{\"r_blob\":[\"ZgA=\"]}"},
      {"{\"inner\":null}", "{\"inner\":{}}"},
      {"{\"inner\":\"x\"}", "{\"inner\":{}}"},
      {"{\"inner\":[{\"id\":1}]}", "{\"inner\":{}}"},
      {"{\"inner\":{\"id\":0,\"ids\":[],\"name\":\"n\"}}", "{\"inner\":{\"id\":0,\"name\":\"n\"}}"},
      {"{\"grp\":{\"g\":3}}", "{\"grp\":{\"g\":3}}"},
      {"{\"r_inner\":[{\"id\":1},null,{\"ids\":[2,3]}]}",
       "{\"r_inner\":[{\"id\":1},{},{\"ids\":[2,3]}]}"},
      {"{\"r_i32\":[]}", "{}"},
      {"{\"r_flt\":[1.5,0.2]}", "{\"r_flt\":[1.5,0.20000000298023224]}"},
      {"{\"bridge_test.ext_num\":7,\"bridge_test.ext_tags\":[\"a\",\"b\"]}",
       "{\"bridge_test.ext_num\":7,\"bridge_test.ext_tags\":[\"a\",\"b\"]}"},
      // Written in field-number order, whatever the input order.
      {"{\"text\":\"t\",\"bridge_test.ext_num\":1,\"i32\":1}",
       "{\"i32\":1,\"text\":\"t\",\"bridge_test.ext_num\":1}"},
      // Of duplicate members the last one wins.
      {"{\"i32\":1,\"i32\":2}", "{\"i32\":2}"},
  };
  for (const auto& c : cases) {
    Kinds msg;
    // Checking the error first makes a row that fails to convert report the reason, not just a
    // wrong text.
    EXPECT_EQ(ErrorOf(c.json, &msg), "") << c.json;
    EXPECT_EQ(MessageToJson(msg), c.written) << c.json;
  }
}

TEST(JsonToMessage, StoresValuesAtTheirWidth) {
  Kinds msg;
  // The getters are read directly because the JSON form hides the width: a u64 of all ones is
  // written as -1. Here 4294967298 is 2^32 + 2, so f32 holds 2.
  ASSERT_EQ(ErrorOf("{\"u32\":-1,\"u64\":-1,\"f32\":4294967298,\"blob\":\"AP8=\"}", &msg), "");
  EXPECT_EQ(msg.u32(), UINT32_MAX);
  EXPECT_EQ(msg.u64(), UINT64_MAX);
  EXPECT_EQ(msg.f32(), 2u);
  // The explicit length keeps the leading NUL, which would otherwise make the expected string
  // empty.
  EXPECT_EQ(msg.blob(), std::string("\x00\xff", 2));
}

TEST(JsonToMessage, MergesIntoWhatTheMessageHolds) {
  Kinds msg;
  msg.set_i32(9);
  msg.add_r_i32(1);
  const std::string json = "{\"r_i32\":[2,3],\"r_inner\":[{\"id\":4}],\"inner\":{\"ids\":[5]}}";
  ASSERT_EQ(ErrorOf(json, &msg), "");
  // The second pass over the same message shows the merge: repeated fields grow again, inner is
  // reused so its ids become [5,5], and i32 keeps the 9 that the JSON never mentions. A caller
  // that wants a fresh result must clear the message first.
  ASSERT_EQ(ErrorOf(json, &msg), "");
  EXPECT_EQ(MessageToJson(msg),
            "{\"i32\":9,\"inner\":{\"ids\":[5,5]},\"r_i32\":[1,2,3,2,3],"
            "\"r_inner\":[{\"id\":4},{\"id\":4}]}");
}

}  // namespace
