/*
 * Converts protobuf chat messages into store records. ChatToRecord fills the ids, sender name and
 * time and leaves the content to MessageBodyToRecord, which keeps it twice: as the JSON text that
 * history answers write, and as typed segments. Strings pass through Utf8ToAnsi on the way in.
 */
#include "store/message_body.h"

#include "base/text.h"
#include "json_bridge/json_bridge.h"
#include "im/im_chat.pb.h"
#include "msg/msg_base.pb.h"

namespace {

// The payload comes by value, so that callers can move a filled record in without copying its
// strings.
template <typename Payload>
void Append(ChatMessageRecord& record, Payload payload) {
  ContentSegment segment;
  segment.payload = std::move(payload);
  record.segments.push_back(std::move(segment));
}

}  // namespace

std::string MessageBodyJson(const msg::base::MessageBody& body) {
  try {
    return Utf8ToAnsi(MessageToJson(body));
  } catch (const j2pb_error&) {
    // A body that cannot be turned into JSON costs only its text: the message's record is still
    // made.
    return std::string();
  }
}

void MessageBodyToRecord(ChatMessageRecord& record, const msg::base::MessageBody& body) {
  record.body = MessageBodyJson(body);
  if (body.has_b()) ParseMessageMarkup(Utf8ToAnsi(body.b()), record);

  // Segments follow the order of these blocks (notices, attachments, card, voice), whatever order
  // the kinds had in the message.
  for (const auto& n : body.n()) {
    BodyNoticeRecord notice;
    notice.t = Utf8ToAnsi(n.t());
    notice.name = Utf8ToAnsi(n.name());
    notice.op = n.op();
    notice.id.assign(n.id().begin(), n.id().end());
    Append(record, std::move(notice));
  }
  for (const auto& a : body.a()) {
    AttachmentRecord file;
    file.pick_code = Utf8ToAnsi(a.pick_code());
    file.t = Utf8ToAnsi(a.t());
    file.n = Utf8ToAnsi(a.n());
    file.s = Utf8ToAnsi(a.s());
    file.sha1 = Utf8ToAnsi(a.sha1());
    file.folder = a.folder();
    file.r = a.r() != 0;
    file.cid = Utf8ToAnsi(a.cid());
    file.new_pick_code = Utf8ToAnsi(a.new_pick_code());
    Append(record, std::move(file));
  }
  // An unset card would still read as one with default values and add an empty segment.
  if (body.has_card()) {
    const auto& c = body.card();
    CardRecord card;
    card.t = c.t();
    card.title = Utf8ToAnsi(c.title());
    card.pic = Utf8ToAnsi(c.pic());
    card.url = Utf8ToAnsi(c.url());
    card.desc = Utf8ToAnsi(c.desc());
    Append(record, std::move(card));
  }
  for (const auto& v : body.vo()) {
    VoiceRecord voice;
    voice.id = Utf8ToAnsi(v.id());
    voice.si = v.si();
    voice.du = Utf8ToAnsi(v.du());
    voice.l = v.l() != 0;
    Append(record, std::move(voice));
  }
}

std::unique_ptr<ChatMessageRecord> ChatToRecord(const im::chat::Chat& chat) {
  auto record = std::make_unique<ChatMessageRecord>();
  record->from_id = DecimalToInt(chat.from_id());
  record->to_type = chat.to_type();
  record->to_id = Utf8ToAnsi(chat.to_id());
  record->from_name = Utf8ToAnsi(chat.from_name());
  record->from_type = chat.from_client();
  // Milliseconds to seconds, in 64 bits, then cut to the record's 32.
  record->send_time = static_cast<int32_t>(chat.from_time() / 1000);
  record->mid = Utf8ToAnsi(chat.mid());
  // The read state is not set here; MarkFriendRead and SetReadCount fill it once the record is
  // cached.
  MessageBodyToRecord(*record, chat.message());
  return record;
}
