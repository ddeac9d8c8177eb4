// The name-lookup thread: resolves host names (operation code 1) off the
// network thread with a blocking IPv4 resolver, answering names asked for
// again from its NameCache. The network thread posts lookups, cancels them
// and takes them back through the thread's DeviceQueue; a lookup cancelled
// or timed out before it ran comes back without being resolved.
#ifndef ZELANI_NET_NAME_LOOKUP_H_
#define ZELANI_NET_NAME_LOOKUP_H_

#include <stdint.h>

#include "net/net_operation.h"
#include "net/sd_event.h"

// The parameter block of a name lookup.
struct LookupBlock {
  char* host;
  uint32_t host_length;  // the text's length + 1
  uint32_t* addresses;   // IPv4, network order
  uint32_t count;        // on entry the room in addresses, on return the number found
};

// Creates the queue and the thread's wait set, empties the cache and starts
// the thread; the completion event goes to *out. 0, 3672 while a thread of
// an earlier start still runs, or the failing step's code.
int name_lookup_start(SdEvent* out);
// Stops the thread and releases its records: 0, or 2751 when the thread is
// still inside the resolver after the wait. Then the thread, its records
// and the operation it holds are left alone; the thread ends, touching
// nothing more, once the resolver returns.
int name_lookup_stop();
// Network thread side, on the DeviceQueue. A posted lookup keeps its
// request node in its device link, so that a cancel of one that has not
// started takes it straight back.
int name_lookup_post(NetOperation* op);
int name_lookup_cancel(NetOperation* op, uint8_t state);
int name_lookup_take_completion(NetOperation** out);

// The resolver the thread calls: 0 with the first IPv4 address (network
// order) of the host, or non-zero when it finds none. The system's
// (getaddrinfo) unless a test sets another; null restores it. Set it while
// no lookup thread runs.
typedef int (*NameResolver)(const char* host, uint32_t* address);
void name_lookup_set_resolver(NameResolver resolver);

#endif  // ZELANI_NET_NAME_LOOKUP_H_
