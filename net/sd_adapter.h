// The hardware address of the machine's network adapter, which feeds the
// device id of the frame header.
#ifndef ZELANI_NET_SD_ADAPTER_H_
#define ZELANI_NET_SD_ADAPTER_H_

#include <stdint.h>

#include "platform/os_adapter.h"

// Where the adapter list comes from: the system's unless a test sets
// another (null restores the system's). Same contract as os_adapter_list.
typedef int (*SdAdapterSource)(os_adapter* out, int max, int* count);
void sd_set_adapter_source(SdAdapterSource source);

// The 6-byte address of the first of at most 11 adapters whose description
// does not begin with "PPP", "Loopback", "Virtual", "SLIP" or "P.P.P"; 0
// with *length 6, or -1 when there is none or the list cannot be read.
int sd_get_mac_address(uint8_t* address, uint32_t* length);

#endif  // ZELANI_NET_SD_ADAPTER_H_
