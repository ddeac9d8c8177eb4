/*
 * Builds protobuf messages field by field and compares the JSON text from MessageToJson with
 * literal strings, so member order and number formatting are pinned too. Cases that must fail go
 * through ErrorOf, which turns the thrown j2pb_error into its text. The cases share no state; each
 * builds its own message.
 */
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>

#include <string>

#include "bridge_test.pb.h"
#include "json_bridge/json_bridge.h"

namespace {

using bridge_test::Kinds;

// Returns an empty string when nothing is thrown, so a conversion that wrongly succeeds fails
// against the expected error text.
std::string ErrorOf(const Kinds& msg) {
  try {
    MessageToJson(msg);
  } catch (const j2pb_error& e) {
    return e.what();
  }
  return "";
}

TEST(MessageToJson, WritesSetFieldsOnly) {
  Kinds msg;
  EXPECT_EQ(MessageToJson(msg), "{}");
  msg.set_i32(0);
  msg.set_text("");
  msg.mutable_inner();
  msg.mutable_r_i32();
  // Presence decides, not value: 0 and "" are written once set, while a repeated field without
  // elements leaves no member.
  EXPECT_EQ(MessageToJson(msg), "{\"i32\":0,\"text\":\"\",\"inner\":{}}");
  EXPECT_EQ(MessageToJsonWithPayload(Kinds(), msg), "{}");
}

TEST(MessageToJson, WritesValuesByType) {
  Kinds msg;
  msg.set_u32(UINT32_MAX);
  msg.set_u64(UINT64_MAX);
  msg.set_f64(uint64_t{1} << 63);
  msg.set_flt(0.2f);
  msg.set_dbl(1e300);
  msg.set_color(bridge_test::BLUE);
  msg.set_text(std::string("ab\0cd", 5));
  msg.set_blob(std::string("\x00\x01\xfe\xff", 4));
  msg.add_r_blob("");
  msg.add_r_blob("f");
  msg.SetExtension(bridge_test::ext_num, -3);
  // Unsigned 64-bit values come out signed: UINT64_MAX as -1 and 2^63 as -9223372036854775808. The
  // float is widened to double first, hence 0.20000000298023224. dbl precedes flt although it was
  // set later.
  EXPECT_EQ(MessageToJson(msg),
            "{\"u32\":4294967295,\"u64\":-1,\"f64\":-9223372036854775808,"
            "\"dbl\":1.0000000000000001e300,\"flt\":0.20000000298023224,\"color\":5,"
            "\"text\":\"ab\",\"blob\":\"AAH+/w==\",\"r_blob\":[\"\",\"Zg==\"],"
            "\"bridge_test.ext_num\":-3}");
}

// Server text that is not UTF-8, and values JSON cannot hold, end in
// j2pb_error wherever they sit.
TEST(MessageToJson, RefusesValuesJsonCannotHold) {
  struct Case {
    void (*fill)(Kinds*);
    const char* error;
  };
  // The bad texts are a byte UTF-8 never uses, a lead byte without its continuation, an encoded
  // surrogate and a lone continuation byte. For nested messages the error names just the inner
  // field.
  const Case cases[] = {
      {[](Kinds* m) { m->set_text("a\xff"); }, "text: Fail to convert to json"},
      {[](Kinds* m) { m->set_text("\xc3"); }, "text: Fail to convert to json"},
      {[](Kinds* m) { m->add_r_text("ok"); m->add_r_text("\xed\xa0\x80"); },
       "r_text: Fail to convert to json"},
      {[](Kinds* m) { m->mutable_inner()->set_name("\x80"); }, "name: Fail to convert to json"},
      {[](Kinds* m) { m->add_r_inner()->set_name("\xfe"); }, "name: Fail to convert to json"},
      {[](Kinds* m) { m->set_dbl(NAN); }, "dbl: Fail to convert to json"},
      {[](Kinds* m) { m->set_dbl(-INFINITY); }, "dbl: Fail to convert to json"},
      {[](Kinds* m) { m->add_r_flt(INFINITY); }, "r_flt: Fail to convert to json"},
  };
  for (const auto& c : cases) {
    Kinds msg;
    msg.set_i32(1);
    c.fill(&msg);
    EXPECT_EQ(ErrorOf(msg), c.error);
  }
  // Text is written up to its first NUL, and checked only that far.
  Kinds msg;
  msg.set_text(std::string("ok\0\xff", 4));
  EXPECT_EQ(MessageToJson(msg), "{\"text\":\"ok\"}");
}

}  // namespace
