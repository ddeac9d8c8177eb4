#include "store/payload_reader.h"

#include <string.h>

#include <exception>
#include <memory>

#include "base/text.h"

bool ParsePayloadObject(const std::string& json, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    if (!reader->parse(json.data(), json.data() + json.size(), &root, nullptr)) return false;
  } catch (const std::exception&) {
    return false;
  }
  return root.isObject();
}

bool JsonTruth(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return false;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return value.asDouble() != 0;
    case Json::stringValue:
      return !value.asString().empty();
    case Json::booleanValue:
      return value.asBool();
    case Json::arrayValue:
    case Json::objectValue:
      return !value.empty();
  }
  return false;
}

const Json::Value* PayloadReader::Member(const char* key) const {
  if (!ok_) return nullptr;
  const Json::Value* v = root_.find(key, key + strlen(key));
  if (v == nullptr || v->isNull()) return nullptr;
  return v;
}

bool PayloadReader::WrongTypeOf() {
  if (wrong_type_ == WrongType::kFails) ok_ = false;
  return false;
}

bool PayloadReader::Text(const char* key, std::string& field) {
  const Json::Value* v = Member(key);
  if (v == nullptr) return false;
  if (v->isString()) {
    field = Utf8ToAnsi(v->asString());
  } else if (v->isBool()) {
    field = v->asBool() ? "true" : "false";
  } else {
    return WrongTypeOf();
  }
  return true;
}

namespace {

// An integer member as its decimal text; false for any other value.
bool IntegerAsText(const Json::Value& v, std::string& field) {
  if (v.isInt64()) {
    field = std::to_string(v.asInt64());
  } else if (v.isUInt64()) {
    field = std::to_string(v.asUInt64());
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool PayloadReader::TextOrNumber(const char* key, std::string& field) {
  const Json::Value* v = Member(key);
  if (v == nullptr) return false;
  return IntegerAsText(*v, field) || Text(key, field);
}

bool PayloadReader::TextOnly(const char* key, std::string& field) {
  const Json::Value* v = Member(key);
  if (v == nullptr) return false;
  if (!v->isString()) return WrongTypeOf();
  field = Utf8ToAnsi(v->asString());
  return true;
}

bool PayloadReader::TextOrInteger(const char* key, std::string& field) {
  const Json::Value* v = Member(key);
  if (v == nullptr) return false;
  return IntegerAsText(*v, field) || TextOnly(key, field);
}

bool PayloadReader::Number(const char* key, int32_t& field) {
  const Json::Value* v = Member(key);
  if (v == nullptr) return false;
  if (v->isBool()) {
    field = v->asBool() ? 1 : 0;
    return true;
  }
  return IntegerOrDecimal(key, field);
}

bool PayloadReader::IntegerOrDecimal(const char* key, int32_t& field) {
  const Json::Value* v = Member(key);
  if (v == nullptr) return false;
  if (v->isString()) {
    field = DecimalToInt(v->asString());
  } else if (v->isInt()) {
    field = v->asInt();
  } else {
    return WrongTypeOf();
  }
  return true;
}

bool PayloadReader::IntegerOnly(const char* key, int32_t& field) {
  const Json::Value* v = Member(key);
  if (v == nullptr) return false;
  if (!v->isInt()) return WrongTypeOf();
  field = v->asInt();
  return true;
}

bool PayloadReader::Truth(const char* key) {
  const Json::Value* v = Member(key);
  return v != nullptr && JsonTruth(*v);
}

const Json::Value* PayloadReader::Array(const char* key) {
  const Json::Value* v = Member(key);
  if (v == nullptr) return nullptr;
  if (!v->isArray()) {
    WrongTypeOf();
    return nullptr;
  }
  return v;
}
