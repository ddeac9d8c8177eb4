// The device id that every data frame carries as its session id: a hash of
// the user id and the first network adapter's hardware address. It is
// derived once for the process and kept until a connection is created,
// reset or destroyed; the next data frame derives it again. Only the
// network thread touches the kept value.
#ifndef ZELANI_NET_DEVICE_ID_H_
#define ZELANI_NET_DEVICE_ID_H_

#include <stdint.h>

// h = h * 131 + c over the bytes of `text`, modulo 2^32.
uint32_t device_id_hash(const char* text);
// The device id: the hash of the user id in signed decimal followed by the
// adapter address (at most its first 8 bytes) in upper-case hex, with the
// top bit cleared. 1624 for a null or empty address.
int device_id_derive(int32_t user_id, const uint8_t* address, uint32_t address_length,
                     uint32_t* device_id);

// The kept id, derived first when there is none. 0 while no adapter
// address can be read; the next call tries again.
uint32_t device_id_current(uint32_t user_id);
// Forgets the kept id.
void device_id_clear();

#endif  // ZELANI_NET_DEVICE_ID_H_
