// Secrets in call parameters, as the log and the box show them.
#include "core/secret_mask.h"

#include <gtest/gtest.h>

#include <string>

#include "core/conversion_error_box.h"

namespace {

TEST(SecretMaskTest, MasksSecretMembersWhereverTheyAre) {
  const struct {
    const char* text;
    bool signin;
    const char* shown;
  } cases[] = {
      {R"({"cookie":"abc","x":1})", true, R"({"cookie":"***","x":1})"},
      {R"({"cookie":"abc"})", false, R"({"cookie":"abc"})"},  // only sign-in's cookie is a credential
      {R"({"user_id":5,"question":"q?","answer":"a"})", false, R"({"user_id":5,"question":"***","answer":"***"})"},
      // Nested in objects and arrays.
      {R"({"a":{"b":[{"answer":"x"}]},"question" : "y"})", false, R"({"a":{"b":[{"answer":"***"}]},"question" : "***"})"},
      // Escaped quotes inside the value.
      {R"({"answer":"a\"b\\","n":2})", false, R"({"answer":"***","n":2})"},
      // An escaped member name.
      {R"({"ans\u0077er":"x"})", false, R"({"ans\u0077er":"***"})"},
      // Values that are not strings, objects and arrays included.
      {R"({"answer":12345,"question":{"a":"b"},"x":1})", false, R"({"answer":***,"question":***,"x":1})"},
      {R"({"answer":["p","q"]})", false, R"({"answer":***})"},
      // Truncated: the value is masked to the end.
      {R"({"cookie":"abc)", true, R"({"cookie":"***")"},
      {R"({"answer":{"x":"y")", false, R"({"answer":***)"},
      {R"({"answer":)", false, R"({"answer":)"},
      // Not JSON at all.
      {R"(answer: secret words, other: 1)", false, R"(answer: ***, other: 1)"},
      {R"({'question':'q'})", false, R"({'question':'***'})"},
      // A name that only looks alike, and the name as a value.
      {R"({"answers":"x","k":"answer"})", false, R"({"answers":"x","k":"answer"})"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSecrets(c.text, c.signin), c.shown) << c.text;
  }
}

TEST(SecretMaskTest, MasksTheQuoteOfALoadError) {
  const struct {
    const char* error;
    const char* call_param;
    bool signin;
    const char* shown;
  } cases[] = {
      {"Load failed: invalid token near 'secret'", R"({"cookie":secret})", true,
       "Load failed: invalid token near '***'"},
      {"Load failed: premature end of input near '\"abc'", R"({"answer":"abc)", false,
       "Load failed: premature end of input near '***'"},
      // Nothing secret in the input: the quote helps and stays.
      {"Load failed: invalid token near 'abc'", R"({"to_id":abc})", false,
       "Load failed: invalid token near 'abc'"},
      {"Load failed: invalid token near 'secret'", R"({"cookie":secret})", false,
       "Load failed: invalid token near 'secret'"},
      {"Unknown field: answer", R"({"answer":"x"})", false, "Unknown field: answer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskErrorQuote(c.error, c.call_param, c.signin), c.shown) << c.error;
  }
}

TEST(SecretMaskTest, TheBoxShowsNoSecret) {
  EXPECT_EQ(ConversionErrorText(0, "Load failed: invalid token near 'pw'", "cb", R"({"cookie":pw})"),
            "cmd[0] Load failed: invalid token near '***' callback[cb] call_param[{\"cookie\":***}]");
}

}  // namespace
