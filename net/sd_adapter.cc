/*
 * Fetches the adapter list through a replaceable source and copies out the first address whose
 * description passes the prefix filter.
 */
#include "net/sd_adapter.h"

#include <string.h>

#include <atomic>

#include "net/net_errors.h"

namespace {

constexpr int kAdaptersExamined = 11;
// The system's list held this many adapters at most.
constexpr int kAdapterListMax = 12;

std::atomic<SdAdapterSource> g_source{os_adapter_list};

// The match is case-sensitive and only at the start: "Virtual NIC" is skipped, "My Virtual NIC" is
// not.
bool skipped(const char* description) {
  static const char* const kPrefixes[] = {"PPP", "Loopback", "Virtual", "SLIP", "P.P.P"};
  for (const char* prefix : kPrefixes) {
    if (strncmp(description, prefix, strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

void sd_set_adapter_source(SdAdapterSource source) {
  g_source.store(source != nullptr ? source : os_adapter_list, std::memory_order_release);
}

int sd_get_mac_address(uint8_t* address, uint32_t* length) {
  os_adapter list[kAdapterListMax];
  int count = 0;
  if (g_source.load(std::memory_order_acquire)(list, kAdapterListMax, &count) != 0) return ERR_FAILED;
  // Skipped adapters count towards the limit, so a twelfth entry is not considered even when the
  // first 11 are all skipped.
  for (int i = 0; i < count && i < kAdaptersExamined; ++i) {
    if (skipped(list[i].description)) continue;
    memcpy(address, list[i].address, 6);
    *length = 6;
    return 0;
  }
  return ERR_FAILED;
}
