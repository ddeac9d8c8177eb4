// How the library calls the host's slots. The host object comes from
// outside the library and need not carry C++ type information of ours (a
// host may build its table of slots by hand), so the sanitizer's check of
// its dynamic type does not apply to the slot calls.
#ifndef ZELANI_CORE_HOST_SLOT_CALL_H_
#define ZELANI_CORE_HOST_SLOT_CALL_H_

#include "zelani/host.h"

#define HOST_SLOT_CALL __attribute__((no_sanitize("vptr")))

// The command event slot of `host`, nothing when it is null: the client's
// road, and the one of the receiver of pushed frames, which has no client.
HOST_SLOT_CALL inline void CallHostCommandEvent(HostCallback* host, int event, int id, MsgWrap* object) {
  if (host != nullptr) host->OnCommandEvent(event, id, object);
}

#endif  // ZELANI_CORE_HOST_SLOT_CALL_H_
