// The one exception of the JSON bridge. Its text is what the senders show
// in the conversion-error box, so it names the field where there is one.
#ifndef ZELANI_JSON_BRIDGE_J2PB_ERROR_H_
#define ZELANI_JSON_BRIDGE_J2PB_ERROR_H_

#include <exception>
#include <string>

namespace google {
namespace protobuf {
class FieldDescriptor;
}  // namespace protobuf
}  // namespace google

class j2pb_error : public std::exception {
 public:
  // The text is kept unchanged.
  explicit j2pb_error(std::string text);
  // The text becomes "<field name>: <text>".
  j2pb_error(const google::protobuf::FieldDescriptor* field, const std::string& text);
  ~j2pb_error() override;

  const char* what() const noexcept override;

 private:
  std::string text_;
};

#endif  // ZELANI_JSON_BRIDGE_J2PB_ERROR_H_
