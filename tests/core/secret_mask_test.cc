// Secrets in call parameters, as the log and the box show them.
#include "core/secret_mask.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "core/command_table.h"
#include "core/commands.h"
#include "core/conversion_error_box.h"
#include "json_bridge/j2pb_error.h"
#include "json_bridge/json_bridge.h"

namespace {

// Compares whole output strings for raw call parameters, first from MaskSecrets alone and then
// from the error box built around a failed conversion. The first table hands its text straight to
// MaskSecrets. The second runs its text through JsonToMessage, catches the bridge's error and
// passes that error with the same unmasked parameters to ConversionErrorText. Most of the rows are
// malformed or cut short, so masking has to work on the text itself and cannot depend on a
// successful parse.
TEST(SecretMaskTest, MasksSecretMembersWhereverTheyAre) {
  // A quoted value keeps its quotes around the mask and gains a closing one when the text is cut,
  // so {"cookie":"abc becomes {"cookie":"***". Other values become a bare ***, which leaves text
  // that is no longer JSON. Names, spacing and escapes outside the value stay byte for byte. With
  // a comment before the colon, masking starts right after the name, and a comma inside that
  // comment does not end it.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {R"({"cookie":"abc","x":1})", R"({"cookie":"***","x":1})"},
      {R"({"user_id":5,"question":"q?","answer":"a"})", R"({"user_id":5,"question":"***","answer":"***"})"},
      // Nested in objects and arrays.
      {R"({"a":{"b":[{"answer":"x"}]},"question" : "y"})", R"({"a":{"b":[{"answer":"***"}]},"question" : "***"})"},
      // Escaped quotes inside the value.
      {R"({"answer":"a\"b\\","n":2})", R"({"answer":"***","n":2})"},
      // Escaped, cased or padded names.
      {R"({"ans\u0077er":"x"})", R"({"ans\u0077er":"***"})"},
      {R"({"\u0063ookie":"S)", R"({"\u0063ookie":"***")"},
      {R"({"Cookie":"x"," answer\t":"y","answ\er":"z"})", R"({"Cookie":"***"," answer\t":"***","answ\er":"***"})"},
      // Values that are not strings, objects and arrays included.
      {R"({"answer":12345,"question":{"a":"b"},"x":1})", R"({"answer":***,"question":***,"x":1})"},
      {R"({"answer":["p","q"]})", R"({"answer":***})"},
      {R"({"answer":{"x":["y",{"z":"}"}]},"n":1})", R"({"answer":***,"n":1})"},
      // Whatever follows the name.
      {R"({"answer" "S"})", R"({"answer" "***"})"},
      {R"({"answer"="S","n":1})", R"({"answer"="***","n":1})"},
      {R"({"cookie"/**/:"S"})", R"({"cookie"***})"},
      {R"({"cookie"/*,*/:"S"})", R"({"cookie"***})"},
      {R"({"answer"::"S"})", R"({"answer":***})"},
      {R"({"answer","S","n":1})", R"({"answer","***","n":1})"},
      {R"(["question", 7])", R"(["question", ***])"},
      {R"({"answer" "S" "question" "T"})", R"({"answer" ***})"},
      // Truncated: the value is masked to the end.
      {R"({"cookie":"abc)", R"({"cookie":"***")"},
      {R"({"answer":{"x":"y")", R"({"answer":***)"},
      {R"({"answer":"a\",\"n\":1)", R"({"answer":"***")"},
      {R"({"answer":)", R"({"answer":)"},
      // Not JSON at all.
      {R"(answer: secret words, other: 1)", R"(answer: ***, other: 1)"},
      {R"({'question':'q'})", R"({'question':'***'})"},
      {R"({x: it's, "answer": "S"})", R"({x: it's, "answer": "***"})"},
      // A name that only looks alike, and the name as a value.
      {R"({"answers":"x","k":"answer","n":"cookie"})", R"({"answers":"x","k":"answer","n":"cookie"})"},
      {R"({"k":"say \"answer\": S"})", R"({"k":"say \"answer\": S"})"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSecrets(c.text), c.shown) << c.text;
  }
}

// The box for parameters the bridge refuses, with the bridge's own errors.
TEST(SecretMaskTest, TheBoxShowsNoSecret) {
  // The box prints the key in decimal, so 0x02000205 appears as cmd[33554949] in the rows below.
  const int32_t kAddFriend = 0x02000205;
  const struct {
    int32_t cmd_key;
    const char* call_param;
    const char* box;
  } cases[] = {
      {kCmdSignin, R"({"cookie" "pw1"})",
       R"(cmd[0] Load failed: ':' expected near '***' callback[cb] call_param[{"cookie" "***"}])"},
      {kCmdSignin, R"({"cookie"="pw1"})",
       R"(cmd[0] Load failed: ':' expected near '***' callback[cb] call_param[{"cookie"="***"}])"},
      {kCmdSignin, R"({"cookie"/**/:"pw1"})",
       R"(cmd[0] Load failed: ':' expected near '***' callback[cb] call_param[{"cookie"***}])"},
      {kCmdSignin, R"({"\u0063ookie":"pw1)",
       R"(cmd[0] Load failed: premature end of input near '***' callback[cb] call_param[{"\u0063ookie":"***"])"},
      {kCmdSignin, R"({"cookie":"\uD800\u0041pw1"})",
       R"(cmd[0] Load failed: invalid Unicode '***' near '***' callback[cb] call_param[{"cookie":"***"}])"},
      {kCmdSignin, "{\"cookie\":\"\xd6pw1\"}",
       R"(cmd[0] Load failed: unable to decode byte 0x** near '***' callback[cb] call_param[{"cookie":"***"}])"},
      {kCmdSignin, R"({"cookie":pw1})",
       R"(cmd[0] Load failed: invalid token near '***' callback[cb] call_param[{"cookie":***}])"},
      // A sign-in's quote is masked even where no member is seen.
      {kCmdSignin, R"({pw1})", R"(cmd[0] Load failed: string or '}' expected near '***' callback[cb] call_param[{pw1}])"},
      {kAddFriend, R"({"answer" "pw1"})",
       R"(cmd[33554949] Load failed: ':' expected near '***' callback[cb] call_param[{"answer" "***"}])"},
      {kAddFriend, R"({"answer"="pw1"})",
       R"(cmd[33554949] Load failed: ':' expected near '***' callback[cb] call_param[{"answer"="***"}])"},
      {kAddFriend, R"({"answer"/**/:"pw1"})",
       R"(cmd[33554949] Load failed: ':' expected near '***' callback[cb] call_param[{"answer"***}])"},
      {kAddFriend, R"({"answer":1})", R"(cmd[33554949] answer: Not a string callback[cb] call_param[{"answer":***}])"},
      {kAddFriend, R"({"cookie":pw1})",
       R"(cmd[33554949] Load failed: invalid token near '***' callback[cb] call_param[{"cookie":***}])"},
      // Nothing secret: the quote helps and stays.
      {kAddFriend, R"({"friend_id":abc})",
       R"(cmd[33554949] Load failed: invalid token near 'abc' callback[cb] call_param[{"friend_id":abc}])"},
  };
  for (const auto& c : cases) {
    // The lookup result is used unchecked, so each cmd_key in the table must belong to a
    // registered command. A new command per row keeps fields filled by one conversion out of the
    // next.
    std::unique_ptr<CZLMsg> command(FindCommandByKey(c.cmd_key)->create());
    std::string error;
    // No separate check that the conversion throws is needed: error would stay empty, and the
    // expected boxes all contain an error text.
    try {
      // Most rows fail while the JSON is being read, but {"answer":1} is well-formed and fails on
      // the member's type, which gives "answer: Not a string".
      JsonToMessage(c.call_param, command->typed_request(), strlen(c.call_param));
    } catch (const j2pb_error& e) {
      // The text is copied because the exception is gone once the handler ends.
      error = e.what();
    }
    // Both arguments still hold the secret here. For {"cookie":pw1} the error's quote and the
    // parameter must both come out as ***, while {"friend_id":abc} keeps abc in both places.
    EXPECT_EQ(ConversionErrorText(c.cmd_key, error, "cb", c.call_param), c.box) << c.call_param;
  }
}

}  // namespace
