/*
 * Waits on sockets and plain events together, holding them in parallel arrays indexed alike.
 * event_set_wait records which entry was signalled, event_set_next_ready walks on from that entry,
 * and enumerate refreshes the error and ready bits that the query functions then read. Removal
 * moves the last entry into the gap, so an index is good only until the next removal. The
 * sd_wait_set functions use the same set for plain events alone.
 */
#include "net/event_set.h"

#include <poll.h>

#include <new>

#include "net/net_errors.h"
#include "net/slab_allocator.h"
#include "platform/os_wait.h"

namespace {

constexpr int kTestWaitMs = 1000;

uint16_t selection(int flags) {
  uint16_t selected = 0;
  // Both directions include the close event, so a closing peer wakes a reader or a writer. Accept
  // counts as reading, and connect below counts as writing.
  if (flags & kEventSetRead) selected |= kNetEventRead | kNetEventAccept | kNetEventClose;
  if (flags & kEventSetWrite) selected |= kNetEventWrite | kNetEventConnect | kNetEventClose;
  return selected;
}

bool is_plain(const EventSetEntry& entry) { return entry.selected == kEventSetPlain; }

int find(const EventSet* set, int handle) {
  for (int i = 0; i < set->count; ++i) {
    if (set->entries[i].handle == handle) return i;
  }
  return -1;
}

// The entry at `index`, or the one holding `handle` for index -1.
int locate(const EventSet* set, int index, int handle) {
  if (index == -1) return find(set, handle);
  // The handle must match as well, which catches an index that went stale when a removal moved
  // entries.
  if (index < 0 || index >= set->count || set->entries[index].handle != handle) return -1;
  return index;
}

bool in_use(const EventSet* set, int index) { return index >= 0 && index < set->count; }

os_waitable waitable(const EventSet* set, int i) {
  const EventSetEvent& e = set->events[i];
  // The last value is true only for a plain event that is not manual-reset. Sockets pass false,
  // and enumerate takes their events separately.
  if (is_plain(set->entries[i])) return {e.event.fd, POLLIN, !e.event.manual};
  return {e.socket.fd, os_socket_event_poll_mask(&e.socket), false};
}

// Callers check for a free slot and for a duplicate handle first.
int append(EventSet* set, int handle, uint16_t selected, void* user_value) {
  int i = set->count;
  set->entries[i] = {handle, 0, selected, 0};
  set->user_values[i] = user_value;
  set->count = i + 1;
  set->last_index = i;
  return i;
}

// Brings the found entry's error and ready bits up to date.
void enumerate(EventSet* set, int i) {
  EventSetEntry& entry = set->entries[i];
  // The error describes only this look, whereas a socket's ready bits add up: a read event
  // followed by a write event leaves both set. event_set_modify_socket starts them again from 0.
  entry.error = 0;
  if (is_plain(entry)) {
    entry.ready = kEventSetPlain;
    return;
  }
  uint16_t kind;
  int error;
  os_socket_event_take(&set->events[i].socket, &kind, &error);
  if (kind == kNetEventClose) {
    // A reset shows as a close with the system's error: a failure, not
    // the peer's orderly end.
    entry.error = error != 0 ? error : ERR_PEER_CLOSED;
  } else if (kind != 0 && error != 0) {
    entry.error = error;
  } else {
    // A kind of 0 means nothing was pending and adds no bit.
    entry.ready = static_cast<uint16_t>(entry.ready | kind);
  }
}

}  // namespace

int event_set_create(int capacity, EventSet** out) {
  *out = nullptr;
  // event_set_wait copies the entries into a stack array of kEventSetCapacity items, so no set may
  // be larger.
  if (capacity > kEventSetCapacity) return ERR_SET_FULL;
  if (capacity < 0) return ERR_INVALID_ARG;
  size_t n = static_cast<size_t>(capacity);
  // One block holds the set and its three arrays, so a single sd_free releases everything.
  size_t size = sizeof(EventSet) + n * (sizeof(EventSetEntry) + sizeof(EventSetEvent) + sizeof(void*));
  void* block = nullptr;
  int rc = sd_malloc(static_cast<uint32_t>(size), &block);
  if (rc != 0) return rc;
  char* p = static_cast<char*>(block);
  EventSet* set = new (p) EventSet;
  p += sizeof(EventSet);
  // The pointer-sized array first keeps every array aligned.
  set->user_values = new (p) void*[n];
  p += n * sizeof(void*);
  set->events = new (p) EventSetEvent[n];
  p += n * sizeof(EventSetEvent);
  set->entries = new (p) EventSetEntry[n];
  set->capacity = capacity;
  set->count = 0;
  set->last_index = -1;
  set->reported_index = -1;
  for (size_t i = 0; i < n; ++i) {
    set->entries[i] = {-1, 0, 0, 0};
    set->user_values[i] = nullptr;
  }
  *out = set;
  return 0;
}

int sd_wait_set_create(EventSet** out) { return event_set_create(kEventSetCapacity, out); }

int event_set_destroy(EventSet* set) {
  if (set == nullptr) return 0;
  return sd_free(set);
}

int sd_wait_set_destroy(EventSet* set) { return event_set_destroy(set); }

bool event_set_is_full(const EventSet* set) { return set->count == set->capacity; }

int event_set_add_socket(EventSet* set, int socket, int flags, void* user_value) {
  if (event_set_is_full(set)) return ERR_SET_FULL;
  // Handles must be unique, because a lookup by handle stops at the first match.
  if (find(set, socket) >= 0) return ERR_SET_ENTRY;
  uint16_t selected = selection(flags);
  int i = append(set, socket, selected, user_value);
  os_socket_event_bind(&set->events[i].socket, socket, selected);
  return 0;
}

int event_set_add_event(EventSet* set, SdEvent event, void* user_value) {
  if (event_set_is_full(set)) return ERR_SET_FULL;
  if (find(set, event.fd) >= 0) return ERR_SET_ENTRY;
  int i = append(set, event.fd, kEventSetPlain, user_value);
  set->events[i].event = event;
  return 0;
}

int sd_wait_set_add(EventSet* set, const SdEvent* event) {
  // The caller's own pointer becomes the user value, and sd_wait_set_wait gives it back to say
  // which event fired. The set keeps its own copy of the event for waiting.
  return event_set_add_event(set, *event, const_cast<SdEvent*>(event));
}

int event_set_modify_socket(EventSet* set, int index, int socket, int flags, void* user_value) {
  int i = locate(set, index, socket);
  // Plain events have no socket selection to change, so they are refused.
  if (i < 0 || is_plain(set->entries[i])) return ERR_SET_ENTRY;
  EventSetEntry& entry = set->entries[i];
  entry.selected = selection(flags);
  // Bits gathered under the old selection no longer count.
  entry.ready = 0;
  set->user_values[i] = user_value;
  os_socket_event_bind(&set->events[i].socket, socket, entry.selected);
  return 0;
}

int event_set_remove(EventSet* set, int index, int handle) {
  int i = locate(set, index, handle);
  if (i < 0) return ERR_SET_ENTRY;
  // Only the events the set bound itself are its to release.
  if (!is_plain(set->entries[i])) os_socket_event_unbind(&set->events[i].socket);
  int last = set->count - 1;
  // Removing B from A, B, C, D moves D to index 1 and leaves a count of 3. An index kept for D is
  // then wrong. Removing D itself needs no move.
  if (i != last) {
    set->entries[i] = set->entries[last];
    set->events[i] = set->events[last];
    set->user_values[i] = set->user_values[last];
  }
  set->entries[last] = {-1, 0, 0, 0};
  set->user_values[last] = nullptr;
  // The removed entry is tested first: when it is also the last one, the report must be dropped
  // rather than moved.
  if (set->reported_index == i) {
    set->reported_index = -1;
  } else if (set->reported_index == last) {
    set->reported_index = i;
  }
  set->count = last;
  set->last_index = last - 1;
  return 0;
}

int event_set_wait(EventSet* set, int timeout_ms) {
  os_waitable items[kEventSetCapacity];
  for (int i = 0; i < set->count; ++i) items[i] = waitable(set, i);
  int index = -1;
  // A timeout and a failed wait look the same to the caller: both return 0 and leave nothing
  // reported.
  if (os_wait_any(items, set->count, timeout_ms, &index) != 0) {
    set->reported_index = -1;
    return 0;
  }
  set->reported_index = index;
  return 1;
}

int event_set_next_ready(EventSet* set, int* index) {
  // An index of -1 begins a pass at the reported entry; any other continues after it. With entry 2
  // reported out of five, the first call yields 2 and the next tests 3 and then 4. Entries 0 and 1
  // are not looked at in this pass.
  int start = *index == -1 ? set->reported_index : *index + 1;
  if (start >= 0) {
    for (int i = start; i <= set->last_index; ++i) {
      // The wait already found this entry signalled, so it is not tested again. Each of the others
      // is waited on for up to kTestWaitMs, so a pass over quiet entries can block.
      bool signalled = i == set->reported_index;
      if (!signalled) {
        os_waitable item = waitable(set, i);
        int unused;
        signalled = os_wait_any(&item, 1, kTestWaitMs, &unused) == 0;
      }
      if (signalled) {
        enumerate(set, i);
        *index = i;
        return 0;
      }
    }
  }
  // The pass is over; starting another from -1 finds nothing until event_set_wait reports again.
  set->reported_index = -1;
  return ERR_SET_NO_READY;
}

bool event_set_has_error(const EventSet* set, int index) {
  return in_use(set, index) && set->entries[index].error != 0;
}

int event_set_error(const EventSet* set, int index) {
  // An index out of range gives 0, the same as an entry without an error.
  return in_use(set, index) ? set->entries[index].error : 0;
}

bool event_set_readable(const EventSet* set, int index) {
  return in_use(set, index) && (set->entries[index].ready & (kNetEventRead | kNetEventAccept)) != 0;
}

bool event_set_writable(const EventSet* set, int index) {
  // A completed connect also counts as writable, so a caller waiting for one can ask here.
  return in_use(set, index) && (set->entries[index].ready & (kNetEventWrite | kNetEventConnect)) != 0;
}

int event_set_user_value(const EventSet* set, int index, void** out) {
  if (!in_use(set, index)) return ERR_SET_ENTRY;
  *out = set->user_values[index];
  return 0;
}

int sd_wait_set_wait(EventSet* set, int max, void** values, int timeout_ms) {
  // Cleared first, since a timeout and a signalled event both return 0 and only a non-null
  // values[0] tells them apart.
  for (int i = 0; i < max; ++i) values[i] = nullptr;
  if (event_set_wait(set, timeout_ms) == 0) return 0;
  int index = -1;
  int rc = event_set_next_ready(set, &index);
  if (rc != 0) return rc;
  // At most one value is filled, however large max is.
  if (max > 0) values[0] = set->user_values[index];
  return 0;
}
