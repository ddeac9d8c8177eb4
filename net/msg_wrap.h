// The base of every object the message-server session carries: the command
// objects and the receiver of pushed frames. The session numbers an object,
// asks it to serialize its request, hands it the answer or a failure event,
// watches its time-out, and deletes it once the client has cancelled it.
#ifndef ZELANI_NET_MSG_WRAP_H_
#define ZELANI_NET_MSG_WRAP_H_

#include <stdint.h>

#include <atomic>

#include "net/net_errors.h"
#include "platform/os_time.h"

// The id of the receiver of pushed frames; commands have id 0.
constexpr int NOTICE_OBJECT_ID = 10000;

// Serialize answers ERR_NO_ROOM (net/net_errors.h) when the buffer is too
// small, and stores the size it needs.

class MsgWrap {
 public:
  MsgWrap() = default;
  virtual ~MsgWrap() = default;
  MsgWrap(const MsgWrap&) = delete;
  MsgWrap& operator=(const MsgWrap&) = delete;

  // Writes the request frame into buffer[0, *size) and stores its length in
  // *size: 0 on success, ERR_NO_ROOM with the needed size in *size when the
  // buffer is too small, anything else on failure.
  virtual int Serialize(uint8_t* buffer, uint32_t* size) = 0;

  // Takes a received frame body, or notes a failure event (data null,
  // length 0). The session ignores the result.
  virtual int OnResult(int event, const uint8_t* data, uint32_t length) = 0;

  int GetId() const { return id_; }

  // A command that signs the connection in. The session's connection
  // carries nothing else until one of these is answered with success on it.
  virtual bool SignsIn() const { return false; }
  // Asked on the network thread right after OnResult took an answer, before
  // the report: whether that answer accepted the sign-in.
  virtual bool SignInAccepted() const { return false; }

  // The cancelled flag is written on the host's thread and read by the
  // session's timer on the network thread.
  bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }
  void Cancel() { cancelled_.store(true, std::memory_order_release); }

  // Stamped by the session as it takes the object, under its lock. An
  // object that is never sent (a pause) may stamp itself earlier, so that
  // its time-out falls sooner.
  virtual void StampSendTime() { StampSendTime(os_tick_ms()); }
  void StampSendTime(uint32_t now) { send_tick_ = now; }
  uint32_t send_tick() const { return send_tick_; }

  // True when `timeout` ms or more have passed since the stamp (unsigned
  // 32-bit arithmetic, so the tick wrap is harmless); it then restamps.
  bool IsExpired(uint32_t timeout) { return IsExpired(timeout, os_tick_ms()); }
  bool IsExpired(uint32_t timeout, uint32_t now) {
    if (static_cast<uint32_t>(now - send_tick_) < timeout) return false;
    send_tick_ = now;
    return true;
  }

 protected:
  void set_id(int id) { id_ = id; }

 private:
  int id_ = 0;
  std::atomic<bool> cancelled_{false};
  uint32_t send_tick_ = 0;
};

#endif  // ZELANI_NET_MSG_WRAP_H_
