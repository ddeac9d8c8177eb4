/*
 * Converts a message as it stands first and pays for copies only when that throws. The repair
 * walks the set fields by reflection, picks a treatment by field type and calls itself for nested
 * messages. It runs on the copies, so the messages the caller passed to ServerJson are not
 * written.
 */
#include "core/server_json.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json_bridge/json_bridge.h"
#include "platform/os_codepage.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// Works on a copy of each text and writes back only those that os_utf8_repair reports as changed.
bool RepairTexts(Message* msg, const Reflection* r, const FieldDescriptor* field) {
  bool changed = false;
  if (!field->is_repeated()) {
    std::string text = r->GetString(*msg, field);
    if (!os_utf8_repair(&text)) return false;
    r->SetString(msg, field, std::move(text));
    return true;
  }
  for (int i = 0, n = r->FieldSize(*msg, field); i < n; ++i) {
    std::string text = r->GetRepeatedString(*msg, field, i);
    if (!os_utf8_repair(&text)) continue;
    r->SetRepeatedString(msg, field, i, std::move(text));
    changed = true;
  }
  return changed;
}

// Only the reals that JSON can hold stay, in their order.
bool DropNonFiniteReals(Message* msg, const Reflection* r, const FieldDescriptor* field) {
  const bool is_float = field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT;
  if (!field->is_repeated()) {
    // Widening a float to double keeps NaN and the infinities, so one isfinite test serves both
    // types.
    const double value = is_float ? r->GetFloat(*msg, field) : r->GetDouble(*msg, field);
    if (std::isfinite(value)) return false;
    r->ClearField(msg, field);
    return true;
  }
  std::vector<double> kept;
  const int n = r->FieldSize(*msg, field);
  for (int i = 0; i < n; ++i) {
    const double value = is_float ? r->GetRepeatedFloat(*msg, field, i) : r->GetRepeatedDouble(*msg, field, i);
    if (std::isfinite(value)) kept.push_back(value);
  }
  // Equal sizes mean nothing was dropped and the field stays untouched. Otherwise the list is
  // cleared and refilled: [1, NaN, 2] keeps two of three values and becomes [1, 2], so later
  // elements move down.
  if (kept.size() == static_cast<size_t>(n)) return false;
  r->ClearField(msg, field);
  for (double value : kept) {
    if (is_float) {
      r->AddFloat(msg, field, static_cast<float>(value));
    } else {
      r->AddDouble(msg, field, value);
    }
  }
  return true;
}

std::string Convert(const Message& msg, const Message* payload) {
  return payload == nullptr ? MessageToJson(msg) : MessageToJsonWithPayload(msg, *payload);
}

}  // namespace

bool RepairServerMessage(Message* msg) {
  const Reflection* r = msg->GetReflection();
  if (r == nullptr || msg->GetDescriptor() == nullptr) return false;
  std::vector<const FieldDescriptor*> fields;
  // ListFields gives only fields that are set or not empty, so MutableMessage below does not
  // create submessages that were absent. The list is a separate vector, so clearing a field during
  // the loop does not disturb it.
  r->ListFields(*msg, &fields);
  bool changed = false;
  for (const FieldDescriptor* field : fields) {
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        // The |= evaluates its right side even when changed is already true, so later fields are
        // still repaired.
        if (field->type() != FieldDescriptor::TYPE_BYTES) changed |= RepairTexts(msg, r, field);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
      case FieldDescriptor::CPPTYPE_DOUBLE:
        changed |= DropNonFiniteReals(msg, r, field);
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (!field->is_repeated()) {
          changed |= RepairServerMessage(r->MutableMessage(msg, field));
        } else {
          for (int i = 0, n = r->FieldSize(*msg, field); i < n; ++i) {
            changed |= RepairServerMessage(r->MutableRepeatedMessage(msg, field, i));
          }
        }
        break;
      default:
        break;
    }
  }
  return changed;
}

std::string ServerJson(const Message& msg, const Message* payload, bool* repaired) {
  *repaired = false;
  try {
    return Convert(msg, payload);
  } catch (const j2pb_error&) {
    // Converted again below; what cannot be repaired throws there.
  }
  // New() gives an empty message of the same concrete type, which the unique_ptr frees even if the
  // second conversion throws.
  std::unique_ptr<Message> msg_copy(msg.New());
  msg_copy->CopyFrom(msg);
  bool changed = RepairServerMessage(msg_copy.get());
  std::unique_ptr<Message> payload_copy;
  if (payload != nullptr) {
    payload_copy.reset(payload->New());
    payload_copy->CopyFrom(*payload);
    changed |= RepairServerMessage(payload_copy.get());
  }
  *repaired = changed;
  // Without a payload the copy pointer is null, so Convert picks the same form as in the first
  // attempt.
  return Convert(*msg_copy, payload_copy.get());
}
