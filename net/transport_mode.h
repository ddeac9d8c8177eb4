// The transport mode of each socket: plain, or through the HTTP tunnel.
// Sockets without an entry are plain; nothing in the system registers one,
// so in practice every socket is plain. The map is locked (searches take
// the tree lock) and owns its mode records.
#ifndef ZELANI_NET_TRANSPORT_MODE_H_
#define ZELANI_NET_TRANSPORT_MODE_H_

#include <stdint.h>

#include "net/http_tunnel.h"

constexpr uint32_t kTransportPlain = 0;
constexpr uint32_t kTransportTunnel = 1;

struct TransportMode {
  uint32_t kind;
  TunnelState tunnel;  // kind 1 only
};

int transport_mode_init();
// Releases every mode record and map entry.
int transport_mode_uninit();
// The socket's record, or null for a plain socket.
int transport_mode_get(int socket, TransportMode** out);
// Gives the socket a mode record of `kind` (replacing any it had).
int transport_mode_set(int socket, uint32_t kind);
// Frees the socket's record; nothing for a plain socket.
int transport_mode_forget(int socket);
// -1, 0 or 1 comparing the keys as unsigned 32-bit values.
int u32_compare(const void* a, const void* b);

#endif  // ZELANI_NET_TRANSPORT_MODE_H_
