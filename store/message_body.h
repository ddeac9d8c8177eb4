// A chat message body (msg.base.MessageBody) as the store keeps it: its
// compact JSON text and its content segments.
#ifndef ZELANI_STORE_MESSAGE_BODY_H_
#define ZELANI_STORE_MESSAGE_BODY_H_

#include <memory>
#include <string>

#include "store/message_content.h"

namespace im {
namespace chat {
class Chat;
}  // namespace chat
}  // namespace im

namespace msg {
namespace base {
class MessageBody;
}  // namespace base
}  // namespace msg

// The body as compact JSON, in the ANSI code page. A body that the JSON
// writer refuses (a text that is not UTF-8) gives the empty text.
std::string MessageBodyJson(const msg::base::MessageBody& body);

// Sets the record's `body` to MessageBodyJson and appends the body's
// segments: the markup of its text, then its notices, files, the card and
// voice messages, each list in order. Old-style cards and the smiley are
// kept in `body` only.
void MessageBodyToRecord(ChatMessageRecord& record, const msg::base::MessageBody& body);

// The record of a pushed chat: `from_id` read as a decimal number (0 when
// it is none), the addressee, the sender's name and client, the time in
// seconds, the id, and the body as MessageBodyToRecord makes it.
std::unique_ptr<ChatMessageRecord> ChatToRecord(const im::chat::Chat& chat);

#endif  // ZELANI_STORE_MESSAGE_BODY_H_
