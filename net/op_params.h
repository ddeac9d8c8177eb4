// The parameter blocks of the operations and the pools that hold them. A
// poster's block is copied into a pooled block when the operation is
// posted, so that the poster's copy may go at once; the copy goes back to
// its pool with the operation. The table is indexed by the low byte of the
// operation code.
#ifndef ZELANI_NET_OP_PARAMS_H_
#define ZELANI_NET_OP_PARAMS_H_

#include <stdint.h>

#include "net/net_operation.h"
#include "net/socket_address.h"

// Send and receive (codes 1027, 1028).
struct StreamBlock {
  void* buffer;
  uint32_t length;
  uint32_t done;     // bytes transferred so far
  uint32_t partial;  // a receive: 1 stops after the first bytes, 0 fills the length
};

// Sendto and recvfrom (codes 2053, 2054).
struct DatagramBlock {
  void* buffer;
  uint32_t length;
  uint32_t done;
  SocketAddress address;  // the destination, or the source on return
};

// Accept (code 1026): room for the new socket and the peer's address.
struct AcceptBlock {
  int socket;
  SocketAddress peer;
};

// Connect (code 3079) carries a SocketAddress. A name lookup (code 1) and a
// connect-any (1025) carry a LookupBlock (net/name_lookup.h); the file
// operations FileOpenBlock and FileIoBlock (net/file_ops.h).

constexpr int kOpParamCount = 11;

// Copies `src` into a new pooled block for an operation of `code`: *out is
// null for code 0 or a null source. 2049 for an index above 11; else 0 or
// the pool's code.
int op_param_copy(uint16_t code, const void* src, void** out);
int op_param_free(uint16_t code, void* block);

// The pools of operation records and parameter blocks, made by the network
// thread when it starts.
int net_pools_init();
int net_pools_uninit();

// A record from the pool of 512 operations, not cleared.
int op_alloc(NetOperation** out);
int op_dealloc(NetOperation* op);
// Records taken and not given back; shut-down drops the records it finds
// without counting them.
int op_records_in_use();

#endif  // ZELANI_NET_OP_PARAMS_H_
