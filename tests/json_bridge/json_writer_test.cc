// The text writer against the jansson tree it replaces: for every message,
// MessageToJsonObject dumped by json_dump_callback is the oracle, in both
// separator styles, with and without a payload, and with the same
// j2pb_error text where the tree walk fails.
#include <gtest/gtest.h>

#include <float.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <jansson.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bridge_test.pb.h"
#include "json_bridge/json_bridge.h"
#include "json_bridge/json_tree.h"
#include "json_bridge/json_writer.h"
#include "pb_protocol_frame.pb.h"
#include "sample_messages.h"

namespace {

using bridge_test::Inner;
using bridge_test::Kinds;
using google::protobuf::Message;
using Frame = PB_Protocol_Frame::ResponseProtocolFrame;

// A text, or the j2pb_error text that stopped it.
struct Outcome {
  // Stays empty when the walk fails, so an error is never paired with half a text.
  std::string text;
  std::string error;
  // Both members count, so a walk that fails with another message is a mismatch too.
  bool operator==(const Outcome& other) const {
    return text == other.text && error == other.error;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  // Lets gtest print a mismatch in readable form and shows which side failed.
  return os << (o.error.empty() ? "text " + o.text : "error " + o.error);
}

Outcome ByTree(const Message& msg, const Message* payload, JsonStyle style) {
  Outcome outcome;
  try {
    JsonPtr root(payload != nullptr ? MessageToJsonObjectWithPayload(msg, *payload)
                                    : MessageToJsonObject(msg));
    // JSON_COMPACT leaves out the spaces after commas and colons; without it jansson writes them,
    // which is the kSpaced form.
    const size_t flags = style == JsonStyle::kCompact ? JSON_COMPACT : 0;
    if (root != nullptr && json_dump_callback(root.get(), AppendDumpToString, &outcome.text,
                                              flags) != 0) {
      // This is not JSON, so a failed dump can't pass for a correct text by chance.
      outcome.text = "dump failed";
    }
  } catch (const j2pb_error& e) {
    outcome.error = e.what();
  }
  return outcome;
}

Outcome ByWriter(const Message& msg, const Message* payload, JsonStyle style) {
  Outcome outcome;
  try {
    // A false return is mapped to an empty text without an error, the same outcome that ByTree
    // gives for a null root.
    if (!WriteMessageJson(msg, payload, style, &outcome.text)) outcome.text = "";
  } catch (const j2pb_error& e) {
    // The writer appends straight into the string, so it may have written a part before it throws.
    // The tree walk fails before anything is dumped, and clearing makes the two outcomes
    // comparable.
    outcome.text.clear();
    outcome.error = e.what();
  }
  return outcome;
}

// Both styles, without and with a payload; the public functions too where
// they apply. Returns the compact outcome.
Outcome ExpectSameAsTree(const Message& msg, const Message& payload) {
  // Each style is compared with and without the payload, four comparisons per call, and the
  // messages are printed on a mismatch.
  for (JsonStyle style : {JsonStyle::kCompact, JsonStyle::kSpaced}) {
    EXPECT_EQ(ByWriter(msg, nullptr, style), ByTree(msg, nullptr, style))
        << msg.ShortDebugString();
    EXPECT_EQ(ByWriter(msg, &payload, style), ByTree(msg, &payload, style))
        << msg.ShortDebugString() << " with " << payload.ShortDebugString();
  }
  // The public functions each have one fixed form: MessageToJson is compact, and
  // MessageToJsonWithPayload is spaced. That is why one outcome of each kind is built here.
  Outcome compact = ByTree(msg, nullptr, JsonStyle::kCompact);
  Outcome spaced = ByTree(msg, &payload, JsonStyle::kSpaced);
  try {
    EXPECT_EQ(MessageToJson(msg), compact.text);
    // Reached only when the call did not throw, so it catches the case where the tree fails but
    // the public function returns. The catch block covers the opposite case, where an empty
    // expected error would not equal the thrown text.
    EXPECT_EQ(compact.error, "");
  } catch (const j2pb_error& e) {
    EXPECT_EQ(compact.error, e.what());
  }
  try {
    EXPECT_EQ(MessageToJsonWithPayload(msg, payload), spaced.text);
    EXPECT_EQ(spaced.error, "");
  } catch (const j2pb_error& e) {
    EXPECT_EQ(spaced.error, e.what());
  }
  // Callers compare this with literal text, so it is the outcome without the payload.
  return compact;
}

// Text fragments whose escapes and UTF-8 checks matter, and some that are
// not UTF-8 at all.
const char* const kValidFragments[] = {
    "a", "\"", "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x01", "\x1f", "\x7f", " ",
    "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xe4\xb8\xad", "\xef\xbf\xbf", "\xed\x9f\xbf",
    "\xee\x80\x80", "\xf0\x90\x80\x80", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "u0041", "{}",
};
// Holds stray continuation bytes, overlong forms such as C0 80, surrogates such as ED A0 80,
// values above U+10FFFF such as F4 90 80 80, and sequences cut short. Joined fragments can still
// form valid text: C2 followed by 80 is U+0080. The random sweep therefore takes its verdict from
// the tree and not from the list a fragment came from.
const char* const kInvalidFragments[] = {
    "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xc2", "\xe0\x80\x80", "\xe0\x9f\xbf",
    "\xed\xa0\x80", "\xed\xbf\xbf", "\xe4\xb8", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
    "\xf5\x80\x80\x80", "\xf8", "\xff", "\xe4\x41\xad",
};

TEST(JsonWriter, TrickyValuesAsTheTreeHasThem) {
  struct Case {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*fill)(Kinds*);
    const char* compact;  // "" where the tree walk fails
  };
  const Case cases[] = {
      {[](Kinds*) {}, "{}"},
      {[](Kinds* m) { m->set_text("q\"b\\s/d\x7f"); }, "{\"text\":\"q\\\"b\\\\s/d\x7f\"}"},
      {[](Kinds* m) { m->set_text("\b\f\n\r\t\x01\x1f"); },
       "{\"text\":\"\\b\\f\\n\\r\\t\\u0001\\u001F\"}"},
      {[](Kinds* m) { m->set_text(std::string("a\0\xff", 3)); }, "{\"text\":\"a\"}"},
      {[](Kinds* m) { m->set_text(std::string("\0", 1)); }, "{\"text\":\"\"}"},
      {[](Kinds* m) { m->set_text("\xf0\x9f\x98\x80\xe4\xb8\xad\xc3\xa9"); },
       "{\"text\":\"\xf0\x9f\x98\x80\xe4\xb8\xad\xc3\xa9\"}"},
      {[](Kinds* m) { m->set_text("ok\xe4\xb8"); }, ""},
      {[](Kinds* m) { m->set_text("\xed\xb0\x80"); }, ""},
      {[](Kinds* m) { m->set_text("\xf4\x90\x80\x80"); }, ""},
      {[](Kinds* m) { m->set_text("\xc0\xaf"); }, ""},
      {[](Kinds* m) { m->set_dbl(NAN); }, ""},
      {[](Kinds* m) { m->set_dbl(INFINITY); }, ""},
      {[](Kinds* m) { m->set_flt(-INFINITY); }, ""},
      {[](Kinds* m) { m->set_dbl(-0.0); }, "{\"dbl\":-0.0}"},
      {[](Kinds* m) { m->set_dbl(DBL_MAX); }, "{\"dbl\":1.7976931348623157e308}"},
      {[](Kinds* m) { m->set_dbl(DBL_TRUE_MIN); }, "{\"dbl\":4.9406564584124654e-324}"},
      {[](Kinds* m) { m->set_dbl(1e21); }, "{\"dbl\":1e21}"},
      {[](Kinds* m) { m->set_dbl(100); }, "{\"dbl\":100.0}"},
      {[](Kinds* m) { m->set_flt(FLT_MAX); }, "{\"flt\":3.4028234663852886e38}"},
      {[](Kinds* m) {
         // Every integer field gets a limit of its type. JSON integers are signed 64-bit here, so
         // UINT64_MAX comes out as -1 and 2^63 as the smallest negative number, while the 32-bit
         // unsigned limits fit and stay positive.
         m->set_i32(INT32_MIN);
         m->set_s32(INT32_MAX);
         m->set_sf32(INT32_MIN);
         m->set_i64(INT64_MIN);
         m->set_s64(INT64_MAX);
         m->set_sf64(INT64_MIN);
         m->set_u32(UINT32_MAX);
         m->set_f32(UINT32_MAX);
         m->set_u64(UINT64_MAX);
         m->set_f64(uint64_t{1} << 63);
       },
       "{\"i32\":-2147483648,\"s32\":2147483647,\"sf32\":-2147483648,"
       "\"i64\":-9223372036854775808,\"s64\":9223372036854775807,\"sf64\":-9223372036854775808,"
       "\"u32\":4294967295,\"f32\":4294967295,\"u64\":-1,\"f64\":-9223372036854775808}"},
      {[](Kinds* m) {
         // False and zero are set explicitly and must be written, since it is presence that
         // decides and not the value.
         m->set_flag(false);
         m->set_color(bridge_test::BLUE);
         m->mutable_grp()->set_g(0);
         m->add_r_color(bridge_test::RED);
         m->add_r_color(bridge_test::GREEN);
       },
       "{\"flag\":false,\"color\":5,\"grp\":{\"g\":0},\"r_color\":[0,1]}"},
      {[](Kinds* m) {
         // Touching the submessage is enough to make it present, so it is written as {}. The blob
         // bytes ff fe fd split into 63, 63, 59, 61, which is "//79".
         m->mutable_inner();
         m->add_r_inner();
         m->add_r_inner()->add_ids(-1);
         m->add_r_blob("\xff\xfe\xfd");
         m->add_r_blob("");
         m->SetExtension(bridge_test::ext_num, 0);
         m->AddExtension(bridge_test::ext_tags, "\"");
       },
       "{\"inner\":{},\"r_inner\":[{},{\"ids\":[-1]}],\"r_blob\":[\"//79\",\"\"],"
       "\"bridge_test.ext_num\":0,\"bridge_test.ext_tags\":[\"\\\"\"]}"},
      {[](Kinds* m) {
         // The first element is fine and the second is not, so the failure comes after output has
         // begun; the outcome must still be an error with no text.
         m->add_r_inner()->set_name("fine");
         m->add_r_inner()->set_name("\xff");
       },
       ""},
      {[](Kinds* m) {
         m->add_r_flt(1.5f);
         m->add_r_flt(NAN);
       },
       ""},
  };
  Inner payload;
  // The payload has a character that needs an escape and a repeated field, so its own walk is
  // exercised as well.
  payload.set_name("p\n");
  payload.add_ids(3);
  for (const auto& c : cases) {
    Kinds msg;
    c.fill(&msg);
    Outcome compact = ExpectSameAsTree(msg, payload);
    EXPECT_EQ(compact.text, c.compact) << msg.ShortDebugString();
    // Exactly one of the two is empty: even a message with nothing set gives "{}", so an empty
    // text can only mean a failure.
    EXPECT_EQ(compact.error.empty(), compact.text != "") << compact.error;
  }
}

// Every subset of the frame's members, with a payload that fails and with
// one that does not.
TEST(JsonWriter, PayloadOverEverySubsetAsTheTreeHasIt) {
  Kinds good;
  good.set_text("\xe4\xb8\xad\"");
  good.add_r_inner()->set_id(1);
  Kinds bad = good;
  // The lone lead byte is incomplete UTF-8. Being the only difference from good, it ties the
  // failure to the payload.
  bad.add_r_text("\xc3");
  // Each bit stands for one member: 5 is binary 0101 and sets state and message, and 0 leaves the
  // frame empty.
  for (int members = 0; members < 16; ++members) {
    Frame frame;
    if (members & 1) frame.set_state(true);
    if (members & 2) frame.set_code(-7);
    if (members & 4) frame.set_message("m\\");
    if (members & 8) frame.set_data(good.SerializeAsString());
    ExpectSameAsTree(frame, good);
    ExpectSameAsTree(frame, bad);
  }
  // Larger, realistic input takes the same road.
  ExpectSameAsTree(SampleFriendList(100), SampleChat());
  ExpectSameAsTree(SampleChat(), SampleFriendList(3));
}

// Without a package, an extension's name can be a field's name; the tree
// keeps one member of that name, in the field's place with the
// extension's value.
TEST(JsonWriter, ExtensionNamedLikeAFieldKeepsOneMember) {
  google::protobuf::FileDescriptorProto file;
  file.set_name("no_package.proto");
  google::protobuf::DescriptorProto* type = file.add_message_type();
  type->set_name("Plain");
  for (const char* name : {"tag", "other"}) {
    google::protobuf::FieldDescriptorProto* f = type->add_field();
    f->set_name(name);
    // The size already counts the field just added, so tag gets number 1 and other gets 2.
    f->set_number(type->field_size());
    f->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
    f->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  }
  type->add_extension_range()->set_start(100);
  // The end of the range is exclusive, so 100 to 199 are open and the extension's number 100 falls
  // inside.
  type->mutable_extension_range(0)->set_end(200);
  google::protobuf::FieldDescriptorProto* ext = file.add_extension();
  ext->set_name("tag");
  ext->set_number(100);
  // The leading dot marks a fully qualified name, and with no package the type's name follows it
  // directly.
  ext->set_extendee(".Plain");
  ext->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
  ext->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);

  // The pool, the factory and the message must be declared in this order. They are destroyed in
  // reverse, and the message needs the factory's prototype and the pool's descriptors until its
  // end.
  google::protobuf::DescriptorPool pool;
  const google::protobuf::FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  google::protobuf::DynamicMessageFactory factory(&pool);
  const google::protobuf::Descriptor* plain = built->FindMessageTypeByName("Plain");
  // The prototype belongs to the factory; New makes a separate message that the caller owns.
  std::unique_ptr<Message> msg(factory.GetPrototype(plain)->New());
  const google::protobuf::Reflection* r = msg->GetReflection();
  r->SetInt32(msg.get(), plain->FindFieldByName("tag"), 1);
  r->SetInt32(msg.get(), plain->FindFieldByName("other"), 2);
  // The field tag holds 1 and the extension tag holds 3. A writer that simply emitted both would
  // produce two "tag" members, where a JSON object in the tree holds one.
  r->SetInt32(msg.get(), built->FindExtensionByName("tag"), 3);

  Inner payload;
  EXPECT_EQ(ExpectSameAsTree(*msg, payload).text, "{\"tag\":3,\"other\":2}");
  Kinds outer;
  outer.mutable_inner()->set_id(4);
  // Here the message with the clashing names is the payload. The returned text leaves payloads
  // out, so only inner appears in it; the payload forms are compared inside the call.
  EXPECT_EQ(ExpectSameAsTree(outer, *msg).text, "{\"inner\":{\"id\":4}}");
}

// A seeded sweep over random messages: strings from the fragments above,
// reals from random bits, integers from the edges and from random bits.
class RandomMessages {
 public:
  // A fixed seed lets a failing round be met again on the next run.
  explicit RandomMessages(uint32_t seed) : rng_(seed) {}

  void Fill(Kinds* m, int depth) {
    // Each field is drawn on its own, so sparse, full and empty messages all occur and absent
    // fields are tested along with set ones.
    if (Chance(4)) m->set_i32(static_cast<int32_t>(Integer()));
    if (Chance(8)) m->set_s32(static_cast<int32_t>(Integer()));
    if (Chance(8)) m->set_sf32(static_cast<int32_t>(Integer()));
    if (Chance(4)) m->set_i64(Integer());
    if (Chance(8)) m->set_s64(Integer());
    if (Chance(8)) m->set_sf64(Integer());
    if (Chance(4)) m->set_u32(static_cast<uint32_t>(Integer()));
    if (Chance(8)) m->set_f32(static_cast<uint32_t>(Integer()));
    if (Chance(4)) m->set_u64(static_cast<uint64_t>(Integer()));
    if (Chance(8)) m->set_f64(static_cast<uint64_t>(Integer()));
    if (Chance(4)) m->set_dbl(Real());
    if (Chance(4)) m->set_flt(static_cast<float>(Real()));
    // The outer draw decides presence and the inner one the value, so an explicit false occurs
    // too.
    if (Chance(4)) m->set_flag(Chance(2));
    if (Chance(4)) m->set_color(Chance(2) ? bridge_test::GREEN : bridge_test::BLUE);
    if (Chance(2)) m->set_text(Text());
    if (Chance(4)) m->set_blob(Bytes());
    if (depth < 3 && Chance(3)) FillInner(m->mutable_inner());
    if (Chance(6)) m->mutable_grp()->set_g(static_cast<int32_t>(Integer()));
    // Count is drawn once, in the loop's initializer, and the loop then counts down.
    for (int n = Count(); n > 0; --n) m->add_r_i32(static_cast<int32_t>(Integer()));
    for (int n = Count(); n > 0; --n) m->add_r_text(Text());
    if (depth < 3) {
      for (int n = Count(); n > 0; --n) FillInner(m->add_r_inner());
    }
    for (int n = Count(); n > 0; --n) m->add_r_color(bridge_test::RED);
    for (int n = Count(); n > 0; --n) m->add_r_blob(Bytes());
    for (int n = Count(); n > 0; --n) m->add_r_flt(static_cast<float>(Real()));
    if (Chance(6)) m->SetExtension(bridge_test::ext_num, static_cast<int32_t>(Integer()));
    for (int n = Count(); n > 0; --n) m->AddExtension(bridge_test::ext_tags, Text());
  }

  // True once in one_in draws on average, and always for 1. It is public because the test draws
  // its own choices from the same generator.
  bool Chance(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(rng_) == 1; }

 private:
  void FillInner(Inner* inner) {
    if (Chance(2)) inner->set_id(static_cast<int32_t>(Integer()));
    if (Chance(2)) inner->set_name(Text());
    for (int n = Count(); n > 0; --n) inner->add_ids(static_cast<int32_t>(Integer()));
  }

  // Two times in three the list is empty; otherwise it has one to four elements.
  int Count() { return Chance(3) ? std::uniform_int_distribution<int>(1, 4)(rng_) : 0; }

  int64_t Integer() {
    static const int64_t kEdges[] = {0,         1,         -1,        INT32_MIN, INT32_MAX,
                                     UINT32_MAX, INT64_MIN, INT64_MAX, 10,        -10};
    if (Chance(2)) return kEdges[rng_() % (sizeof kEdges / sizeof kEdges[0])];
    // Two 32-bit draws form 64 bits, and the shift by 0 to 63 spreads the results over all
    // magnitudes, where unshifted bits would nearly always give huge numbers. The shift is done on
    // the signed value, so negative numbers stay negative.
    return static_cast<int64_t>((uint64_t{rng_()} << 32) | rng_()) >> (rng_() % 64);
  }

  double Real() {
    static const double kEdges[] = {0.0, -0.0, 0.1, 0.2, 1e21, 1e-7, DBL_MAX, DBL_MIN,
                                    DBL_TRUE_MIN, FLT_MAX, FLT_MIN, 3.0, -1e300, NAN, INFINITY};
    // The edges include NAN and INFINITY, which make the walk fail, beside values whose printed
    // form is delicate, such as -0.0 and the smallest subnormal.
    if (Chance(2)) return kEdges[rng_() % (sizeof kEdges / sizeof kEdges[0])];
    uint64_t bits = (uint64_t{rng_()} << 32) | rng_();
    double value;
    // Copying the bytes reinterprets the bits as a double without converting the number, so
    // subnormals, infinities and NaNs can come up.
    memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Mostly valid text, now and then a byte or fragment that is not UTF-8,
  // a NUL, or a random byte.
  std::string Text() {
    std::string text;
    const bool valid = Chance(3) ? false : true;
    for (int n = std::uniform_int_distribution<int>(0, 6)(rng_); n > 0; --n) {
      int pick = std::uniform_int_distribution<int>(0, 19)(rng_);
      // A NUL can appear even in valid text, because it only ends the text early and is no error.
      if (pick == 0) {
        text += '\0';
      } else if (pick == 1 && !valid) {
        text += static_cast<char>(rng_());
      } else if (pick == 2 && !valid) {
        text += kInvalidFragments[rng_() % (sizeof kInvalidFragments / sizeof(char*))];
      } else {
        // For valid text the picks 1 and 2 end up here as well, so only known good fragments are
        // joined.
        text += kValidFragments[rng_() % (sizeof kValidFragments / sizeof(char*))];
      }
    }
    return text;
  }

  std::string Bytes() {
    // Lengths from 0 to 7 cover every base64 padding form.
    std::string bytes(std::uniform_int_distribution<int>(0, 7)(rng_), '\0');
    for (char& c : bytes) c = static_cast<char>(rng_());
    return bytes;
  }

  std::mt19937 rng_;
};

TEST(JsonWriter, RandomMessagesAsTheTreeHasThem) {
  RandomMessages random(20261227);
  int written = 0;
  const int rounds = 4000;
  for (int round = 0; round < rounds; ++round) {
    Kinds msg;
    random.Fill(&msg, 0);
    Kinds payload;
    // In about half of the rounds the payload stays empty, which tests the joining of an object
    // with no members.
    if (random.Chance(2)) random.Fill(&payload, 1);
    if (ExpectSameAsTree(msg, payload).error.empty()) ++written;
    // Stops at the first mismatch, since its printed messages would otherwise be buried under
    // those of later rounds.
    if (HasFailure()) break;
    // A frame around the message, as results come.
    Frame frame;
    if (random.Chance(2)) frame.set_state(random.Chance(2));
    if (random.Chance(2)) frame.set_code(round);
    if (random.Chance(2)) frame.set_message(msg.text());
    // The bytes come from the same message that is passed as the payload below.
    if (random.Chance(2)) frame.set_data(msg.SerializeAsString());
    ExpectSameAsTree(frame, msg);
    if (HasFailure()) break;
  }
  // The sweep must reach both roads: texts written and walks that fail.
  EXPECT_GT(written, rounds / 10);
  // With 4000 rounds, more than 400 and fewer than 3600 must succeed. A change to the odds in Fill
  // or Text that makes nearly all messages pass, or nearly all fail, shows up here.
  EXPECT_LT(written, rounds - rounds / 10);
}

}  // namespace
