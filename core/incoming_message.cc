#include "core/incoming_message.h"

#include <exception>
#include <memory>
#include <new>

#include "core/host_slot_call.h"
#include "core/notice_types.h"
#include "net/net_errors.h"

ZL_IncomingMessage::ZL_IncomingMessage(const std::atomic<HostCallback*>* host) : host_(host) {
  set_id(NOTICE_OBJECT_ID);
}

int ZL_IncomingMessage::Serialize(uint8_t* /*buffer*/, uint32_t* /*size*/) { return 0; }

google::protobuf::Message* ZL_IncomingMessage::Notice() {
  const NoticeType* type = FindNoticeType(frame.mt());
  return type == nullptr ? nullptr : &type->message(*this);
}

int ZL_IncomingMessage::OnResult(int event, const uint8_t* data, uint32_t length) {
  // Runs on the network thread, called from the session: nothing may be
  // thrown back into it.
  try {
    std::unique_ptr<ZL_IncomingMessage> notice(new (std::nothrow) ZL_IncomingMessage());
    if (!notice) return ERR_INVALID_ARG;
    // A damaged frame or body is dropped here: it must not reach the store
    // or the host with whatever fields were read before the fault.
    if (!notice->frame.ParseFromArray(data, static_cast<int>(length))) return ERR_INVALID_ARG;
    if (!notice->frame.has_mt()) return 0;
    const NoticeType* type = FindNoticeType(notice->frame.mt());
    if (type == nullptr) return ERR_INVALID_ARG;
    // A frame without a body still goes on, as an empty notice.
    if (!type->message(*notice).ParseFromString(notice->frame.body())) return ERR_INVALID_ARG;
    HostCallback* host = host_ == nullptr ? nullptr : host_->load(std::memory_order_acquire);
    if (host == nullptr) return 0;
    // From here the host holds the object until it hands it back.
    CallHostCommandEvent(host, event, GetId(), notice.release());
    return 0;
  } catch (...) {
    return ERR_INVALID_ARG;
  }
}
