// The observer of the message-server session: it receives every command
// result (event 0), every time-out (0x6402) and every connection event
// (0x6401, 0x6403), on the network thread. Nothing reached from it may make
// a synchronous call of the network layer, such as SessionSend.
#ifndef ZELANI_NET_MSG_HANDLER_H_
#define ZELANI_NET_MSG_HANDLER_H_

#include "net/msg_wrap.h"

class MsgHandler {
 public:
  // `command` is the command or the notice receiver the event concerns,
  // null for a connection event without one; `id` is its id.
  virtual int OnMessage(int event, int id, MsgWrap* command) = 0;

 protected:
  ~MsgHandler() = default;
};

#endif  // ZELANI_NET_MSG_HANDLER_H_
