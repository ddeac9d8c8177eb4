// EventSet: waits on up to 64 sockets and events at once and tells which
// one is ready and why. Entries occupy indices 0 to count - 1; a wait
// reports the lowest signalled index. A socket entry waits on an event the
// set binds to the socket for its selected network events (read, write,
// accept, connect, close); a plain entry waits on a caller's event, which
// stays the caller's. A set belongs to one thread.
#ifndef ZELANI_NET_EVENT_SET_H_
#define ZELANI_NET_EVENT_SET_H_

#include <stdint.h>

#include "net/sd_event.h"
#include "platform/os_socket_event.h"

constexpr int kEventSetCapacity = 64;
constexpr uint16_t kEventSetPlain = 1023;  // selection and ready bits of a plain event

// Socket flags of event_set_add_socket and event_set_modify_socket.
constexpr int kEventSetRead = 1;   // selects read, accept and close
constexpr int kEventSetWrite = 2;  // selects write, connect and close

struct EventSetEntry {
  int handle;  // the socket or the event's descriptor; -1 when free
  int error;
  uint16_t selected;  // network events, or kEventSetPlain
  uint16_t ready;     // added up until the entry is modified or removed
};

// What an entry waits on.
struct EventSetEvent {
  SdEvent event;           // a plain entry: the caller's event
  os_socket_event socket;  // a socket entry: bound by the set
};

struct EventSet {
  int capacity;
  int count;
  int last_index;      // -1 when empty
  int reported_index;  // the entry the last wait reported; -1 for none
  EventSetEntry* entries;
  EventSetEvent* events;
  void** user_values;
};

// 2349 for a capacity above 64; else 0 or the allocator's code.
int event_set_create(int capacity, EventSet** out);
int sd_wait_set_create(EventSet** out);  // capacity 64
int event_set_destroy(EventSet* set);
int sd_wait_set_destroy(EventSet* set);
bool event_set_is_full(const EventSet* set);

// 2349 when full, 2350 when the socket is already in.
int event_set_add_socket(EventSet* set, int socket, int flags, void* user_value);
// 2349 when full, 2350 when the event is already in.
int event_set_add_event(EventSet* set, SdEvent event, void* user_value);
// As event_set_add_event with the event's address as the user value.
int sd_wait_set_add(EventSet* set, const SdEvent* event);
// With index -1 the socket is looked up; 2350 when it is not in the set.
// Selects anew, replaces the user value and clears the ready bits.
int event_set_modify_socket(EventSet* set, int index, int socket, int flags, void* user_value);
// With index -1 the handle is looked up; 2350 when it is not in the set.
// The last entry moves into the gap. A socket's bound event is released;
// a caller's event is left open.
int event_set_remove(EventSet* set, int index, int handle);

// Waits until any entry is signalled, at most `timeout_ms` (-1: no limit).
// 1 with the reported index kept; 0 on time-out or failure, after which
// nothing counts as reported.
int event_set_wait(EventSet* set, int timeout_ms);
// Searches forward from the entry after *index (-1: from the reported
// entry, which counts as signalled without a further wait; any other entry
// is tested with a wait of at most 1000 ms). 0 with the found index in
// *index and its error and ready bits brought up to date, or 2351 when no
// entry is left.
int event_set_next_ready(EventSet* set, int* index);
bool event_set_has_error(const EventSet* set, int index);
int event_set_error(const EventSet* set, int index);
// The ready bits for read or accept, and for write or connect.
bool event_set_readable(const EventSet* set, int index);
bool event_set_writable(const EventSet* set, int index);
// 2350 for an index not in use.
int event_set_user_value(const EventSet* set, int index, void** out);

// event_set_wait, then the user value of the one reported entry into
// values[0] (every one of the `max` values is cleared first). 0, or the
// error of the search.
int sd_wait_set_wait(EventSet* set, int max, void** values, int timeout_ms);

#endif  // ZELANI_NET_EVENT_SET_H_
