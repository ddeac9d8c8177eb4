// The layer's event handles: system events on eventfd, owned by the record
// that holds them. A handle is a small value; copies name the same event.
// An auto-reset event releases one waiter and clears itself, a manual-reset
// event stays set until it is reset.
#ifndef ZELANI_NET_SD_EVENT_H_
#define ZELANI_NET_SD_EVENT_H_

#include "platform/os_event.h"

typedef os_event SdEvent;

// An auto-reset, unsignalled event; 0 or the system error.
int sd_create_event(SdEvent* out);
// One manual-reset, unsignalled event stored into both; 1624 for a null
// pointer; 0 or the system error.
int sd_create_manual_event(SdEvent* a, SdEvent* b);
int sd_set_event(const SdEvent* event);
int sd_set_event_handle(SdEvent event);
int sd_reset_event_handle(SdEvent event);
// Waits without time-out: 0 when signalled, else the system error.
int sd_wait_event(const SdEvent* event);
// Closes the event and marks the handle closed; 0.
int sd_destroy_event(SdEvent* event);
// Closes the event a copy names; 0.
int sd_close_event_handle(SdEvent event);

#endif  // ZELANI_NET_SD_EVENT_H_
