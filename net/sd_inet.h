// IPv4 address texts and byte order.
#ifndef ZELANI_NET_SD_INET_H_
#define ZELANI_NET_SD_INET_H_

#include <stdint.h>

// The address (network byte order) of a dotted text; 1924 when the text is
// not one, the all-ones broadcast address included, whose value is the
// failure value.
int sd_inet_addr(const char* text, uint32_t* out);
// The dotted text of an address (network byte order), copied with
// sd_strncpy.
int sd_inet_ntoa(uint32_t address, char* dst, int size);
uint16_t sd_htons(uint16_t value);

#endif  // ZELANI_NET_SD_INET_H_
