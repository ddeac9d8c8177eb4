/*
 * Converts between protobuf messages and jansson values by reflection, in two recursive walks.
 * Writing goes from MessageToObject, which lists the set fields, to WriteField for one value, and
 * back through MessageToJsonObject for a nested message. Reading goes from JsonObjectToMessage,
 * which matches members to fields, to ReadField, and back again for a nested object. A value of
 * the wrong kind ends the walk with a j2pb_error: a half-built tree is freed by its JsonPtr, while
 * a half-filled message keeps what was set before the failure.
 */
#include "json_bridge/json_tree.h"

#include <float.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <math.h>
#include <stdint.h>

#include <limits>
#include <string>
#include <vector>

#include "json_bridge/base64.h"
#include "json_bridge/j2pb_error.h"

using google::protobuf::Descriptor;
using google::protobuf::EnumValueDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// A value of the wrong kind is reported in jansson's own words ("Expected
// integer, got string"), so the error comes from json_unpack_ex.
[[noreturn]] void ThrowUnpackError(const FieldDescriptor* field, const json_t* value,
                                   const char* format) {
  json_error_t error;
  json_int_t integer;
  double real;
  int boolean;
  // json_unpack_ex writes through an untyped pointer, so the target must match the format:
  // json_int_t for "I", double for "f", int for "b".
  void* out = format[0] == 'I' ? static_cast<void*>(&integer)
              : format[0] == 'f' ? static_cast<void*>(&real)
                                 : static_cast<void*>(&boolean);
  // The callers have already found the kind to be wrong, so this call is made only for its error
  // text. Should it succeed after all, the text is emptied and the exception is still thrown,
  // because the function must not return.
  if (json_unpack_ex(const_cast<json_t*>(value), &error, JSON_STRICT, format, out) == 0) {
    error.text[0] = '\0';
  }
  throw j2pb_error(field, std::string("Failed to unpack: ") + error.text);
}

// What json_unpack_ex with "I", "f" and "b" accepts, without its format
// parsing on every value.
json_int_t UnpackInteger(const FieldDescriptor* field, const json_t* value) {
  // A real is refused even when it is whole: 5 passes, 5.0 does not.
  if (!json_is_integer(value)) ThrowUnpackError(field, value, "I");
  return json_integer_value(value);
}

// The mirror case of UnpackInteger: a double or float field takes 1.0 but refuses 1, with no
// widening of integers.
double UnpackReal(const FieldDescriptor* field, const json_t* value) {
  if (!json_is_real(value)) ThrowUnpackError(field, value, "f");
  return json_real_value(value);
}

bool UnpackBool(const FieldDescriptor* field, const json_t* value) {
  if (!json_is_boolean(value)) ThrowUnpackError(field, value, "b");
  return json_is_true(value);
}

// Accepts an enum value by number or by name. Null means the kind was right but no such value is
// declared, which ReadField reports; any other kind of value throws here.
const EnumValueDescriptor* FindEnumValue(const FieldDescriptor* field, const json_t* value) {
  const google::protobuf::EnumDescriptor* type = field->enum_type();
  if (json_is_integer(value)) {
    json_int_t number = json_integer_value(value);
    // A number beyond int would otherwise wrap onto some declared value.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      // For example 4294967297 (2^32 + 1) would be cut to 1 and could pass for the value declared
      // as 1.
      return nullptr;
    }
    return type->FindValueByNumber(static_cast<int>(number));
  }
  if (json_is_string(value)) return type->FindValueByName(json_string_value(value));
  throw j2pb_error(field, "Not an integer or string");
}

// FieldToJson and JsonToField with the reflection their caller holds.
json_t* WriteField(const Reflection* r, const Message& msg, const FieldDescriptor* field,
                   int index) {
  // `index` is used only for a repeated field; a singular one ignores it, and MessageToObject
  // passes 0.
  const bool repeated = field->is_repeated();
  json_t* value = nullptr;
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      value = json_integer(repeated ? r->GetRepeatedInt32(msg, field, index)
                                    : r->GetInt32(msg, field));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      value = json_integer(repeated ? r->GetRepeatedInt64(msg, field, index)
                                    : r->GetInt64(msg, field));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      value = json_integer(repeated ? r->GetRepeatedUInt32(msg, field, index)
                                    : r->GetUInt32(msg, field));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      // JSON integers are signed 64 bits: values from 2^63 come out negative.
      value = json_integer(static_cast<json_int_t>(
          repeated ? r->GetRepeatedUInt64(msg, field, index) : r->GetUInt64(msg, field)));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      value = json_real(repeated ? r->GetRepeatedDouble(msg, field, index)
                                 : r->GetDouble(msg, field));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      // The float is widened to double, so a stored 0.1f is written as the double nearest to it,
      // about 0.10000000149, and not as 0.1.
      value = json_real(repeated ? r->GetRepeatedFloat(msg, field, index)
                                 : r->GetFloat(msg, field));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      value = json_boolean(repeated ? r->GetRepeatedBool(msg, field, index)
                                    : r->GetBool(msg, field));
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      // Written as its number, not its name; FindEnumValue reads both forms back.
      value = json_integer(repeated ? r->GetRepeatedEnumValue(msg, field, index)
                                    : r->GetEnumValue(msg, field));
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      // Must live as long as `text`: the reflection call may build the string in here and return a
      // reference to it.
      std::string scratch;
      const std::string& text = repeated
                                    ? r->GetRepeatedStringReference(msg, field, index, &scratch)
                                    : r->GetStringReference(msg, field, &scratch);
      if (field->type() == FieldDescriptor::TYPE_BYTES) {
        std::string base64 = Base64Encode(text);
        // Base64 text is plain ASCII, so the UTF-8 check can be skipped.
        value = json_stringn_nocheck(base64.data(), base64.size());
      } else {
        // Up to the first NUL; json_string refuses text that is not UTF-8.
        value = json_string(text.c_str());
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // Recurses for the nested message. A null result, for a message without descriptor or
      // reflection, is caught by the test after the switch.
      value = MessageToJsonObject(repeated ? r->GetRepeatedMessage(msg, field, index)
                                           : r->GetMessage(msg, field));
      break;
  }
  // json_real also refuses NaN and the infinities.
  if (value == nullptr) throw j2pb_error(field, "Fail to convert to json");
  // The caller now owns this one reference.
  return value;
}

void ReadField(const Reflection* r, Message* msg, const FieldDescriptor* field,
               const json_t* value) {
  // Selects between appending and overwriting in each case below. Scalars and strings are checked
  // and converted before the message is touched, so a refused value leaves the field as it was;
  // only the message case changes the field first.
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      // No range test: the low 32 bits are kept.
      auto v = static_cast<int32_t>(UnpackInteger(field, value));
      repeated ? r->AddInt32(msg, field, v) : r->SetInt32(msg, field, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_INT64: {
      auto v = static_cast<int64_t>(UnpackInteger(field, value));
      repeated ? r->AddInt64(msg, field, v) : r->SetInt64(msg, field, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT32: {
      // The low 32 bits are kept here too, so -1 is stored as 4294967295.
      auto v = static_cast<uint32_t>(UnpackInteger(field, value));
      repeated ? r->AddUInt32(msg, field, v) : r->SetUInt32(msg, field, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
      // Undoes the signed form that WriteField gives to large values: -1 becomes
      // 18446744073709551615 again.
      auto v = static_cast<uint64_t>(UnpackInteger(field, value));
      repeated ? r->AddUInt64(msg, field, v) : r->SetUInt64(msg, field, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      double v = UnpackReal(field, value);
      repeated ? r->AddDouble(msg, field, v) : r->SetDouble(msg, field, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      double v = UnpackReal(field, value);
      // A real beyond the float range would become an infinity, which no
      // JSON text can carry back.
      if (fabs(v) > FLT_MAX) throw j2pb_error(field, "Failed to unpack: real number overflow");
      auto f = static_cast<float>(v);
      repeated ? r->AddFloat(msg, field, f) : r->SetFloat(msg, field, f);
      break;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
      bool v = UnpackBool(field, value);
      repeated ? r->AddBool(msg, field, v) : r->SetBool(msg, field, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
      const EnumValueDescriptor* v = FindEnumValue(field, value);
      if (v == nullptr) throw j2pb_error(field, "Enum value not found");
      repeated ? r->AddEnum(msg, field, v) : r->SetEnum(msg, field, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      if (!json_is_string(value)) throw j2pb_error(field, "Not a string");
      // The parser refuses "\u0000", so the C text is the whole string.
      std::string v = json_string_value(value);
      // Decoded before the field is set, so malformed Base64 does not replace the old value.
      if (field->type() == FieldDescriptor::TYPE_BYTES) v = Base64Decode(v);
      repeated ? r->AddString(msg, field, std::move(v)) : r->SetString(msg, field, std::move(v));
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      // Present even when the value is not an object (null included).
      Message* sub = repeated ? r->AddMessage(msg, field) : r->MutableMessage(msg, field);
      // If a member of the nested object fails, the part filled so far stays in `sub`, which
      // already belongs to `msg`. For a singular field that was already set, the members merge
      // into the existing message.
      JsonObjectToMessage(sub, value);
      break;
    }
  }
}

// The walk of MessageToJsonObject; with a payload, the payload's object
// replaces the value of the last listed field.
json_t* MessageToObject(const Message& msg, const Message* payload) {
  const Descriptor* descriptor = msg.GetDescriptor();
  const Reflection* reflection = msg.GetReflection();
  if (descriptor == nullptr || reflection == nullptr) return nullptr;

  // Held by a JsonPtr because WriteField can throw; the members added so far are then freed with
  // the object.
  JsonPtr root(json_object());
  std::vector<const FieldDescriptor*> fields;
  // Gives only the fields that are set, extensions included, in order of field number. This order
  // is what makes the last entry the one with the highest number.
  reflection->ListFields(msg, &fields);
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDescriptor* field = fields[i];
    json_t* value;
    // With fields 1, 2 and 5 set, the value of field 5 is never read: the payload's object goes
    // under its name, as a single object even when the field is repeated.
    if (payload != nullptr && i + 1 == fields.size()) {
      value = MessageToJsonObject(*payload);
      if (value == nullptr) continue;
    } else if (field->is_repeated()) {
      int count = reflection->FieldSize(msg, field);
      if (count == 0) continue;
      JsonPtr array(json_array());
      for (int index = 0; index < count; ++index) {
        // The array takes over the new reference. If a later element throws, the JsonPtr frees the
        // array with the elements already in it.
        json_array_append_new(array.get(), WriteField(reflection, msg, field, index));
      }
      // Given up here because json_object_set_new takes over the reference, even when it fails.
      value = array.release();
    } else {
      if (!reflection->HasField(msg, field)) continue;
      value = WriteField(reflection, msg, field, 0);
    }
    // An extension goes by its full name, package included, which is the form
    // FindKnownExtensionByName looks up when reading.
    const std::string& name = field->is_extension() ? field->full_name() : field->name();
    // Refuses (and releases the value of) a name that is not UTF-8.
    json_object_set_new(root.get(), name.c_str(), value);
  }
  return root.release();
}

}  // namespace

// Nested messages come back in through here, without a payload, so a payload replaces a value at
// the outermost level only.
json_t* MessageToJsonObject(const Message& msg) { return MessageToObject(msg, nullptr); }

json_t* MessageToJsonObjectWithPayload(const Message& msg, const Message& payload) {
  return MessageToObject(msg, &payload);
}

// `msg` must have reflection, as it is used untested here. Throws j2pb_error when the value has no
// JSON form, and never returns null.
json_t* FieldToJson(const Message& msg, const FieldDescriptor* field, int index) {
  return WriteField(msg.GetReflection(), msg, field, index);
}

void JsonObjectToMessage(Message* msg, const json_t* value) {
  const Descriptor* descriptor = msg != nullptr ? msg->GetDescriptor() : nullptr;
  const Reflection* reflection = msg != nullptr ? msg->GetReflection() : nullptr;
  if (descriptor == nullptr || reflection == nullptr) {
    throw j2pb_error("No descriptor or reflection");
  }
  // This is how a null for a message field leaves that field present but empty. It comes after the
  // descriptor test, so a null `msg` throws whatever the value is.
  if (!json_is_object(value)) return;

  // Members mostly come in field order (the bridge writes them so), so the
  // field after the last one found is tried before the name lookup.
  int next = 0;
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(value), key, member) {
    const FieldDescriptor* field = nullptr;
    // With fields a, b, c, d and members a, b, d: a and b match at 0 and 1, then d is compared
    // with c, fails, and is found by name at index 3. `next` is then 4, past the end, and the
    // bound sends further members to the lookup.
    if (next < descriptor->field_count() && descriptor->field(next)->name() == key) {
      field = descriptor->field(next);
    } else {
      field = descriptor->FindFieldByName(key);
    }
    // Left alone when no declared field matched, so an extension between two members does not lose
    // the place.
    if (field != nullptr) next = field->index() + 1;
    // Tried last, so a declared field wins over an extension.
    if (field == nullptr) field = reflection->FindKnownExtensionByName(key);
    if (field == nullptr) throw j2pb_error(std::string("Unknown field: ") + key);
    if (!field->is_repeated()) {
      ReadField(reflection, msg, field, member);
      continue;
    }
    // A single value is not taken as a list of one. An empty array passes and adds nothing.
    if (!json_is_array(member)) throw j2pb_error(field, "Not array");
    size_t index;
    json_t* element;
    // Elements are appended one at a time; those before a failing one stay in the field.
    json_array_foreach(member, index, element) { ReadField(reflection, msg, field, element); }
  }
}

// For a repeated field `value` is one element, not the array: only JsonObjectToMessage takes
// arrays apart.
void JsonToField(Message* msg, const FieldDescriptor* field, const json_t* value) {
  ReadField(msg->GetReflection(), msg, field, value);
}

int AppendDumpToString(const char* buffer, size_t size, void* data) {
  // No exception may unwind through jansson's C frames.
  try {
    static_cast<std::string*>(data)->append(buffer, size);
  } catch (...) {
    // A nonzero result makes jansson stop the dump and report failure; the pieces appended earlier
    // stay in the string.
    return -1;
  }
  return 0;
}
