/*
 * Writes the user id and adapter address as one string, hashes it to 31 bits and keeps the result
 * in two globals. While an id is kept, device_id_current returns it whatever user id it is given,
 * until device_id_clear.
 */
#include "net/device_id.h"

#include <stdio.h>

#include "net/net_errors.h"
#include "net/sd_adapter.h"
#include "net/sd_string.h"

namespace {

uint32_t g_device_id = 0;
// A separate flag, because 0 can be a genuine hash.
bool g_device_id_known = false;

}  // namespace

uint32_t device_id_hash(const char* text) {
  uint32_t h = 0;
  // "ab" gives 97 * 131 + 98 = 12805.
  for (const char* p = text; p && *p; ++p) h = h * 131 + static_cast<uint8_t>(*p);
  return h;
}

int device_id_derive(int32_t user_id, const uint8_t* address, uint32_t address_length,
                     uint32_t* device_id) {
  if (!address || address_length == 0 || !device_id) return ERR_INVALID_ARG;
  if (address_length > 8) address_length = 8;
  // "-2147483648" and 16 hex digits fit with room to spare.
  char text[40];
  uint32_t n = static_cast<uint32_t>(snprintf(text, sizeof(text), "%d", user_id));
  sd_hex_encode(address, address_length, text + n, sizeof(text) - n);
  // User 7 with a 6-byte address: n is 1, 12 digits follow, and the terminator lands at index 13.
  text[n + 2 * address_length] = '\0';
  *device_id = device_id_hash(text) & 0x7FFFFFFF;
  return 0;
}

uint32_t device_id_current(uint32_t user_id) {
  if (g_device_id_known) return g_device_id;
  uint8_t address[16];
  uint32_t length = sizeof(address);
  if (sd_get_mac_address(address, &length) != 0) return 0;
  if (device_id_derive(static_cast<int32_t>(user_id), address, length, &g_device_id) != 0) return 0;
  g_device_id_known = true;
  return g_device_id;
}

void device_id_clear() {
  g_device_id = 0;
  g_device_id_known = false;
}
