/*
 * Walks the system's interface list and copies out the name and hardware address of the link-layer
 * entries that pass the filters.
 */
#include "platform/os_adapter.h"

#include <errno.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string.h>
#include <sys/socket.h>

int os_adapter_list(os_adapter* out, int max, int* count) {
  *count = 0;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return errno;
  int n = 0;
  for (struct ifaddrs* it = list; it != nullptr && n < max; it = it->ifa_next) {
    // An interface can appear once per address family and may have no address; only AF_PACKET
    // entries carry the hardware address.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
    if (it->ifa_flags & IFF_LOOPBACK) continue;
    const struct sockaddr_ll* ll = reinterpret_cast<const struct sockaddr_ll*>(it->ifa_addr);
    if (ll->sll_halen != 6) continue;
    static const uint8_t kZero[6] = {0, 0, 0, 0, 0, 0};
    if (memcmp(ll->sll_addr, kZero, 6) == 0) continue;
    os_adapter& a = out[n++];
    memset(a.description, 0, sizeof(a.description));
    // Copying at most 63 bytes into the zeroed field keeps it terminated, cutting longer names.
    strncpy(a.description, it->ifa_name, sizeof(a.description) - 1);
    memcpy(a.address, ll->sll_addr, 6);
  }
  freeifaddrs(list);
  *count = n;
  return 0;
}
