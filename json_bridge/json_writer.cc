#include "json_bridge/json_writer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <jansson.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "json_bridge/base64.h"
#include "json_bridge/j2pb_error.h"
#include "json_bridge/json_tree.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// What a byte of a string needs on output: nothing, one of jansson's
// escapes, or the test of a multi-byte UTF-8 sequence that it starts.
enum ByteClass : uint8_t { kPlain, kEscape, kMultiByte };

struct ByteClasses {
  ByteClass of[256] = {};
  constexpr ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      of[c] = c < 0x20 || c == '"' || c == '\\' ? kEscape : c < 0x80 ? kPlain : kMultiByte;
    }
  }
};

constexpr ByteClasses kClasses;

// Length of the well-formed UTF-8 sequence at s, or 0: jansson's rule,
// which refuses stray continuation bytes, overlong forms, surrogates and
// code points beyond U+10FFFF.
size_t Utf8SequenceLength(const unsigned char* s, const unsigned char* end) {
  const unsigned char lead = s[0];
  size_t length;
  uint32_t point;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - s) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    point = (point << 6) | (s[i] & 0x3F);
  }
  if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000)) return 0;
  return length;
}

}  // namespace

bool IsBridgeUtf8(const char* text, size_t size) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = s + size;
  while (s < end) {
    if (*s < 0x80) {
      ++s;
      continue;
    }
    const size_t length = Utf8SequenceLength(s, end);
    if (length == 0) return false;
    s += length;
  }
  return true;
}

namespace {

class JsonWriter {
 public:
  JsonWriter(JsonStyle style, std::string* out)
      : out_(out),
        separators_(style == JsonStyle::kCompact ? ",:" : ", : "),
        separator_size_(style == JsonStyle::kCompact ? 1 : 2),
        dump_flags_(style == JsonStyle::kCompact ? JSON_COMPACT : 0) {}
  ~JsonWriter() {
    if (real_ != nullptr) json_decref(real_);
  }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  bool WriteMessage(const Message& msg, const Message* payload);

 private:
  void WriteValue(const Reflection* r, const Message& msg, const FieldDescriptor* field,
                  int index);
  bool WriteString(const char* text, size_t size);
  void WriteInteger(int64_t value);
  void WriteReal(const FieldDescriptor* field, double value);
  void WriteTree(const Message& msg, const Message* payload);

  std::string* out_;
  // The member separator, then the name separator, each separator_size_
  // bytes long.
  const char* separators_;
  size_t separator_size_;
  size_t dump_flags_;
  // One real, reset for every value, so that jansson formats each one.
  json_t* real_ = nullptr;
  // Field listings of finished messages, reused by the next ones.
  std::vector<std::vector<const FieldDescriptor*>> spare_listings_;
};

// Without a package, an extension's full name is a bare identifier that
// may equal a field name of the message it extends. A jansson object keeps
// one member per name (the first one's place, the last one's value), so
// such a message is written through the tree.
bool NamesMayRepeat(const Descriptor* descriptor,
                    const std::vector<const FieldDescriptor*>& fields) {
  for (const FieldDescriptor* field : fields) {
    if (field->is_extension() && field->full_name().find('.') == std::string::npos &&
        descriptor->FindFieldByName(field->full_name()) != nullptr) {
      return true;
    }
  }
  return false;
}

bool JsonWriter::WriteMessage(const Message& msg, const Message* payload) {
  const Descriptor* descriptor = msg.GetDescriptor();
  const Reflection* reflection = msg.GetReflection();
  if (descriptor == nullptr || reflection == nullptr) return false;

  std::vector<const FieldDescriptor*> fields;
  if (!spare_listings_.empty()) {
    fields.swap(spare_listings_.back());
    spare_listings_.pop_back();
  }
  reflection->ListFields(msg, &fields);
  if (NamesMayRepeat(descriptor, fields)) {
    WriteTree(msg, payload);
  } else {
    out_->push_back('{');
    bool first = true;
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldDescriptor* field = fields[i];
      const bool in_payload = payload != nullptr && i + 1 == fields.size();
      int count = 0;
      if (in_payload) {
        // A payload without descriptor or reflection gives no member.
        if (payload->GetDescriptor() == nullptr || payload->GetReflection() == nullptr) continue;
      } else if (field->is_repeated()) {
        count = reflection->FieldSize(msg, field);
        if (count == 0) continue;
      } else if (!reflection->HasField(msg, field)) {
        continue;
      }
      const size_t mark = out_->size();
      if (!first) out_->append(separators_, separator_size_);
      // A descriptor's names hold no NUL.
      const std::string& name = field->is_extension() ? field->full_name() : field->name();
      const bool name_ok = WriteString(name.data(), name.size());
      out_->append(separators_ + separator_size_, separator_size_);
      if (in_payload) {
        WriteMessage(*payload, nullptr);
      } else if (field->is_repeated()) {
        out_->push_back('[');
        for (int index = 0; index < count; ++index) {
          if (index > 0) out_->append(separators_, separator_size_);
          WriteValue(reflection, msg, field, index);
        }
        out_->push_back(']');
      } else {
        WriteValue(reflection, msg, field, 0);
      }
      // A name that is not UTF-8 drops its member, value and all, once
      // the value has been converted (and has had its chance to fail).
      if (name_ok) {
        first = false;
      } else {
        out_->resize(mark);
      }
    }
    out_->push_back('}');
  }
  fields.clear();
  spare_listings_.push_back(std::move(fields));
  return true;
}

void JsonWriter::WriteValue(const Reflection* r, const Message& msg, const FieldDescriptor* field,
                            int index) {
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      WriteInteger(repeated ? r->GetRepeatedInt32(msg, field, index) : r->GetInt32(msg, field));
      return;
    case FieldDescriptor::CPPTYPE_INT64:
      WriteInteger(repeated ? r->GetRepeatedInt64(msg, field, index) : r->GetInt64(msg, field));
      return;
    case FieldDescriptor::CPPTYPE_UINT32:
      WriteInteger(repeated ? r->GetRepeatedUInt32(msg, field, index) : r->GetUInt32(msg, field));
      return;
    case FieldDescriptor::CPPTYPE_UINT64:
      // JSON integers are signed 64 bits: values from 2^63 come out negative.
      WriteInteger(static_cast<int64_t>(repeated ? r->GetRepeatedUInt64(msg, field, index)
                                                 : r->GetUInt64(msg, field)));
      return;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      WriteReal(field, repeated ? r->GetRepeatedDouble(msg, field, index)
                                : r->GetDouble(msg, field));
      return;
    case FieldDescriptor::CPPTYPE_FLOAT:
      WriteReal(field, repeated ? r->GetRepeatedFloat(msg, field, index)
                                : r->GetFloat(msg, field));
      return;
    case FieldDescriptor::CPPTYPE_BOOL:
      if (repeated ? r->GetRepeatedBool(msg, field, index) : r->GetBool(msg, field)) {
        out_->append("true", 4);
      } else {
        out_->append("false", 5);
      }
      return;
    case FieldDescriptor::CPPTYPE_ENUM:
      WriteInteger(repeated ? r->GetRepeatedEnumValue(msg, field, index)
                            : r->GetEnumValue(msg, field));
      return;
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& text = repeated
                                    ? r->GetRepeatedStringReference(msg, field, index, &scratch)
                                    : r->GetStringReference(msg, field, &scratch);
      if (field->type() == FieldDescriptor::TYPE_BYTES) {
        // The Base64 alphabet and "=" need no escape.
        out_->push_back('"');
        out_->append(Base64Encode(text));
        out_->push_back('"');
        return;
      }
      // Up to the first NUL, and only text that is UTF-8.
      const char* nul = static_cast<const char*>(memchr(text.data(), '\0', text.size()));
      const size_t size = nul != nullptr ? static_cast<size_t>(nul - text.data()) : text.size();
      if (!WriteString(text.data(), size)) throw j2pb_error(field, "Fail to convert to json");
      return;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (!WriteMessage(repeated ? r->GetRepeatedMessage(msg, field, index)
                                 : r->GetMessage(msg, field),
                        nullptr)) {
        throw j2pb_error(field, "Fail to convert to json");
      }
      return;
  }
}

// Writes the quoted, escaped text and reports whether it is UTF-8 (when
// not, what was written is of no use). Escapes as jansson does: the short
// forms for quote, backslash, \b \f \n \r \t, \u00XX for the other control
// bytes; "/", DEL and non-ASCII characters stand as they are.
bool JsonWriter::WriteString(const char* text, size_t size) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = s + size;
  const unsigned char* run = s;
  out_->push_back('"');
  while (s < end) {
    const ByteClass c = kClasses.of[*s];
    if (c == kPlain) {
      ++s;
      continue;
    }
    if (c == kMultiByte) {
      const size_t length = Utf8SequenceLength(s, end);
      if (length == 0) return false;
      s += length;
      continue;
    }
    out_->append(reinterpret_cast<const char*>(run), static_cast<size_t>(s - run));
    switch (*s) {
      case '"': out_->append("\\\""); break;
      case '\\': out_->append("\\\\"); break;
      case '\b': out_->append("\\b"); break;
      case '\f': out_->append("\\f"); break;
      case '\n': out_->append("\\n"); break;
      case '\r': out_->append("\\r"); break;
      case '\t': out_->append("\\t"); break;
      default: {
        static const char kHex[] = "0123456789ABCDEF";
        const char escape[] = {'\\', 'u', '0', '0', kHex[*s >> 4], kHex[*s & 15]};
        out_->append(escape, sizeof escape);
        break;
      }
    }
    run = ++s;
  }
  out_->append(reinterpret_cast<const char*>(run), static_cast<size_t>(s - run));
  out_->push_back('"');
  return true;
}

void JsonWriter::WriteInteger(int64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  out_->append(p, static_cast<size_t>(end - p));
}

void JsonWriter::WriteReal(const FieldDescriptor* field, double value) {
  if (real_ == nullptr) {
    real_ = json_real(0.0);
    if (real_ == nullptr) throw std::bad_alloc();
  }
  // json_real_set, like json_real, refuses NaN and the infinities.
  if (json_real_set(real_, value) != 0) throw j2pb_error(field, "Fail to convert to json");
  char text[64];
  const size_t size = json_dumpb(real_, text, sizeof text, JSON_ENCODE_ANY | dump_flags_);
  if (size == 0 || size > sizeof text) throw j2pb_error(field, "Fail to convert to json");
  out_->append(text, size);
}

void JsonWriter::WriteTree(const Message& msg, const Message* payload) {
  JsonPtr object(payload != nullptr ? MessageToJsonObjectWithPayload(msg, *payload)
                                    : MessageToJsonObject(msg));
  if (object == nullptr ||
      json_dump_callback(object.get(), AppendDumpToString, out_, dump_flags_) != 0) {
    throw std::bad_alloc();
  }
}

}  // namespace

bool WriteMessageJson(const Message& msg, const Message* payload, JsonStyle style,
                      std::string* out) {
  JsonWriter writer(style, out);
  return writer.WriteMessage(msg, payload);
}
