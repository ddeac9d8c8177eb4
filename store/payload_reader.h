// Reading the JSON payloads the server sends inside notices.
//
// A payload is one JSON object in UTF-8. Every member is read with its type
// checked first, since the JSON reader throws on a read of the wrong type. A
// member counts only when it is present and not null; a member that does not
// count leaves its field as it was. Texts are converted to the ANSI code
// page on the way in.
#ifndef ZELANI_STORE_PAYLOAD_READER_H_
#define ZELANI_STORE_PAYLOAD_READER_H_

#include <json/json.h>
#include <stdint.h>

#include <string>

// Parses `json` as one object with nothing after it; false for anything
// else, input nested too deeply included.
bool ParsePayloadObject(const std::string& json, Json::Value& root);

// The truth value of a member: a number is true when not 0, a text when not
// empty, an array or object when not empty, a boolean as it is; null is
// false.
bool JsonTruth(const Json::Value& value);

class PayloadReader {
 public:
  // What a member of a type its field does not take does: with kFails the
  // whole payload fails (ok() turns false and nothing more is read); with
  // kCountsAsAbsent the member is passed over like an absent one.
  enum class WrongType { kFails, kCountsAsAbsent };

  explicit PayloadReader(const Json::Value& root, WrongType wrong_type = WrongType::kFails)
      : root_(root), wrong_type_(wrong_type) {}

  bool ok() const { return ok_; }

  // Each read returns true when the member counted and its field was set.

  // A text; true and false are kept as "true" and "false".
  bool Text(const char* key, std::string& field);
  // A text, or a number kept as its decimal text (a name that is all digits).
  bool TextOrNumber(const char* key, std::string& field);
  // A text and nothing else.
  bool TextOnly(const char* key, std::string& field);
  // A text, or an integer kept as its decimal text.
  bool TextOrInteger(const char* key, std::string& field);

  // A JSON integer, a decimal text or true/false (1/0).
  bool Number(const char* key, int32_t& field);
  // A JSON integer or a decimal text, read as "%d" reads it.
  bool IntegerOrDecimal(const char* key, int32_t& field);
  // A JSON integer and nothing else.
  bool IntegerOnly(const char* key, int32_t& field);

  // The member's truth value (JsonTruth); false when it does not count.
  bool Truth(const char* key);

  // The member when it is an array, else null.
  const Json::Value* Array(const char* key);

 private:
  // The member when present and not null, and while nothing has failed.
  const Json::Value* Member(const char* key) const;
  // A member of the wrong type: fails the payload or counts as absent.
  bool WrongTypeOf();

  const Json::Value& root_;
  WrongType wrong_type_;
  bool ok_ = true;
};

#endif  // ZELANI_STORE_PAYLOAD_READER_H_
