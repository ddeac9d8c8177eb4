// An IPv4 socket address as the socket layer passes it around.
#ifndef ZELANI_NET_SOCKET_ADDRESS_H_
#define ZELANI_NET_SOCKET_ADDRESS_H_

#include <stdint.h>

constexpr uint16_t kAddressFamilyIpv4 = 2;

struct SocketAddress {
  uint16_t family;   // 2, IPv4
  uint16_t port;     // network byte order
  uint32_t address;  // network byte order
};
static_assert(sizeof(SocketAddress) == 8, "a socket address is 8 bytes");

#endif  // ZELANI_NET_SOCKET_ADDRESS_H_
