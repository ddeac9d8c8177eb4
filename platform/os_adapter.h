// The machine's network adapters with a 6-byte hardware address, in
// interface order, without loopback and all-zero addresses. The interface
// name serves as the adapter's description.
#ifndef ZELANI_PLATFORM_OS_ADAPTER_H_
#define ZELANI_PLATFORM_OS_ADAPTER_H_

#include <stdint.h>

struct os_adapter {
  char description[64];
  uint8_t address[6];
};

// Fills up to `max` entries and stores their number in `count`; 0 or an
// errno value.
int os_adapter_list(os_adapter* out, int max, int* count);

#endif  // ZELANI_PLATFORM_OS_ADAPTER_H_
