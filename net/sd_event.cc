/*
 * Forwards each call to the system event functions, by pointer or by copied handle.
 */
#include "net/sd_event.h"

#include "net/net_errors.h"

int sd_create_event(SdEvent* out) { return os_event_create(false, out); }

int sd_create_manual_event(SdEvent* a, SdEvent* b) {
  if (a == nullptr || b == nullptr) return ERR_INVALID_ARG;
  int rc = os_event_create(true, a);
  if (rc != 0) return rc;
  *b = *a;
  return 0;
}

int sd_set_event(const SdEvent* event) { return os_event_set(event); }

int sd_set_event_handle(SdEvent event) { return os_event_set(&event); }

int sd_reset_event_handle(SdEvent event) { return os_event_reset(&event); }

int sd_wait_event(const SdEvent* event) { return os_event_wait(event, -1); }

int sd_destroy_event(SdEvent* event) {
  os_event_close(event);
  return 0;
}

// Only the local copy is marked closed; the caller's record still holds the old handle.
int sd_close_event_handle(SdEvent event) {
  os_event_close(&event);
  return 0;
}
