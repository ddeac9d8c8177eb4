/*
 * Tests the typed reads that notice parsing can build on: a payload is parsed into one JSON
 * object, and a reader then fetches members by key. Each read returns whether it took a value and
 * touches the field only if it did. The mode decides what a wrong type means: a strict reader
 * records a failure that blocks later reads, while a lenient one treats the member as absent.
 * Tables pair every JSON type with every integer and text read in both modes.
 */
#include "store/payload_reader.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

// Uses EXPECT because ASSERT returns without a value and so cannot be used in a function that
// returns one.
Json::Value Object(const std::string& json) {
  Json::Value root;
  EXPECT_TRUE(ParsePayloadObject(json, root)) << json;
  return root;
}

TEST(PayloadReader, ParsesOneObjectOnly) {
  Json::Value root;
  const struct {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"a":1})", true},   {"{}", true},          {"[1]", false},
      {"3", false},           {"not json", false},   {R"({"a":1} x)", false},
      {R"({"a":1}{})", false}, {"", false},
  };
  // The same root serves all cases, so one parse must not depend on what the previous one left
  // there.
  for (const auto& c : cases) EXPECT_EQ(ParsePayloadObject(c.json, root), c.ok) << c.json;
  // Nesting deep enough to make the reader throw counts as not JSON.
  EXPECT_FALSE(ParsePayloadObject(std::string(100000, '[') + std::string(100000, ']'), root));
}

// Each typed read over one member of every JSON type: what the field
// becomes ("-" for unchanged), and whether a member of that type fails a
// strict payload.
TEST(PayloadReader, TypedReadsTable) {
  // The value 3000000000 is above the 32-bit maximum of 2147483647, so it shows the range check
  // separately from the type check.
  const Json::Value root = Object(
      R"({"s":"12x","b":true,"i":-7,"big":3000000000,"r":2.5,"n":null,"a":[1],"o":{"k":1}})");
  // The order of the keys is the column order of the expected values below; a new key needs a new
  // column in each row and a higher loop limit.
  const char* keys[] = {"s", "b", "i", "big", "r", "n", "a", "o", "absent"};

  using IntRead = bool (PayloadReader::*)(const char*, int32_t&);
  using TextRead = bool (PayloadReader::*)(const char*, std::string&);
  // "!" marks a type the read refuses. The three reads narrow step by step: the first takes text,
  // true and integers, the second drops booleans, and the third takes integers alone. For "12x"
  // that gives 12, 12 and a refusal.
  const struct {
    const char* name;
    IntRead read;
    const char* expected[9];
  } int_reads[] = {
      {"Number", &PayloadReader::Number, {"12", "1", "-7", "!", "!", "-", "!", "!", "-"}},
      {"IntegerOrDecimal", &PayloadReader::IntegerOrDecimal,
       {"12", "!", "-7", "!", "!", "-", "!", "!", "-"}},
      {"IntegerOnly", &PayloadReader::IntegerOnly, {"!", "!", "-7", "!", "!", "-", "!", "!", "-"}},
  };
  // Text reads have no 32-bit limit, so 3000000000 passes where numbers are allowed. The two reads
  // that allow them differ only in booleans, and both refuse 2.5.
  const struct {
    const char* name;
    TextRead read;
    const char* expected[9];
  } text_reads[] = {
      {"Text", &PayloadReader::Text, {"12x", "true", "!", "!", "!", "-", "!", "!", "-"}},
      {"TextOrNumber", &PayloadReader::TextOrNumber,
       {"12x", "true", "-7", "3000000000", "!", "-", "!", "!", "-"}},
      {"TextOnly", &PayloadReader::TextOnly, {"12x", "!", "!", "!", "!", "-", "!", "!", "-"}},
      {"TextOrInteger", &PayloadReader::TextOrInteger,
       {"12x", "!", "-7", "3000000000", "!", "-", "!", "!", "-"}},
  };

  for (int k = 0; k < 9; ++k) {
    for (const auto& r : int_reads) {
      for (auto mode : {PayloadReader::WrongType::kFails, PayloadReader::WrongType::kCountsAsAbsent}) {
        // A new reader for each combination, because a failure would stick and spoil the following
        // reads.
        PayloadReader in(root, mode);
        // A value that no column expects, so an untouched field can be told from a written one.
        int32_t field = 99;
        const bool took = (in.*r.read)(keys[k], field);
        const std::string want = r.expected[k];
        SCOPED_TRACE(std::string(r.name) + " " + keys[k]);
        if (want == "-" || want == "!") {
          EXPECT_FALSE(took);
          EXPECT_EQ(field, 99);
          // Only a refused type in strict mode clears ok(); an absent or null member never does.
          EXPECT_EQ(in.ok(), !(want == "!" && mode == PayloadReader::WrongType::kFails));
        } else {
          EXPECT_TRUE(took);
          EXPECT_EQ(IntToDecimal(field), want);
          EXPECT_TRUE(in.ok());
        }
      }
    }
    for (const auto& r : text_reads) {
      for (auto mode : {PayloadReader::WrongType::kFails, PayloadReader::WrongType::kCountsAsAbsent}) {
        PayloadReader in(root, mode);
        std::string field = "old";
        const bool took = (in.*r.read)(keys[k], field);
        const std::string want = r.expected[k];
        SCOPED_TRACE(std::string(r.name) + " " + keys[k]);
        if (want == "-" || want == "!") {
          EXPECT_FALSE(took);
          EXPECT_EQ(field, "old");
          EXPECT_EQ(in.ok(), !(want == "!" && mode == PayloadReader::WrongType::kFails));
        } else {
          EXPECT_TRUE(took);
          EXPECT_EQ(field, want);
        }
      }
    }
  }
}

TEST(PayloadReader, StrictReaderStopsAtTheFirstWrongType) {
  const Json::Value root = Object(R"({"a":[],"b":5})");
  // Without a mode the reader is strict.
  PayloadReader in(root);
  int32_t b = 0;
  EXPECT_FALSE(in.IntegerOnly("a", b));
  EXPECT_FALSE(in.ok());
  // The member "b" is a valid 5, yet it is not read, because the failure on "a" still holds.
  EXPECT_FALSE(in.IntegerOnly("b", b));
  EXPECT_EQ(b, 0);
}

TEST(PayloadReader, TextsComeInAnsi) {
  const Json::Value root = Object("{\"name\":\"\xe4\xb8\xad\xe6\x96\x87\"}");  // 中文
  PayloadReader in(root);
  std::string name;
  ASSERT_TRUE(in.TextOnly("name", name));
  // The six UTF-8 bytes of the two characters become four bytes in GBK.
  EXPECT_EQ(name, "\xd6\xd0\xce\xc4");
}

TEST(PayloadReader, TruthTable) {
  const Json::Value root = Object(
      R"({"z":0,"one":1,"neg":-2,"half":0.5,"zero_r":0.0,"e":"","s":"0","t":true,"f":false,)"
      R"("ea":[],"a":[0],"eo":{},"o":{"k":null},"n":null})");
  const struct {
    const char* key;
    bool truth;
  } cases[] = {{"z", false},  {"one", true}, {"neg", true}, {"half", true}, {"zero_r", false},
               {"e", false},  {"s", true},   {"t", true},   {"f", false},   {"ea", false},
               {"a", true},   {"eo", false}, {"o", true},   {"n", false},   {"absent", false}};
  for (const auto& c : cases) {
    PayloadReader in(root, PayloadReader::WrongType::kCountsAsAbsent);
    // Numbers are true when nonzero, text and containers when nonempty. So the text "0" is true,
    // and so is an object whose only member is null.
    EXPECT_EQ(in.Truth(c.key), c.truth) << c.key;
  }
}

TEST(PayloadReader, ArraysOnly) {
  const Json::Value root = Object(R"({"a":["x",1],"s":"x"})");
  PayloadReader lenient(root, PayloadReader::WrongType::kCountsAsAbsent);
  ASSERT_NE(lenient.Array("a"), nullptr);
  EXPECT_EQ(lenient.Array("a")->size(), 2u);
  // A lenient reader gives null for a wrong type just as for an absent key, and stays ok; the
  // strict one below also gives null but records the failure.
  EXPECT_EQ(lenient.Array("s"), nullptr);
  EXPECT_EQ(lenient.Array("absent"), nullptr);
  EXPECT_TRUE(lenient.ok());
  PayloadReader strict(root);
  EXPECT_EQ(strict.Array("s"), nullptr);
  EXPECT_FALSE(strict.ok());
}

}  // namespace
