/*
 * Keeps the error text inside the exception, so the pointer from what() stays valid as long as the
 * exception lives.
 */
#include "json_bridge/j2pb_error.h"

#include <google/protobuf/descriptor.h>

#include <utility>

j2pb_error::j2pb_error(std::string text) : text_(std::move(text)) {}

j2pb_error::j2pb_error(const google::protobuf::FieldDescriptor* field, const std::string& text)
    : text_(field->name() + ": " + text) {}

j2pb_error::~j2pb_error() = default;

const char* j2pb_error::what() const noexcept { return text_.c_str(); }
