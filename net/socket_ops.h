// The socket operation bodies that the socket poller runs (see op_body.h
// for the calling convention), and the byte counters they keep. A body
// that would block leaves its operation waiting for the socket's next
// event; its progress is kept in the operation's parameter block.
#ifndef ZELANI_NET_SOCKET_OPS_H_
#define ZELANI_NET_SOCKET_OPS_H_

#include <stdint.h>

#include "net/net_operation.h"

// Connect-any is not offered: nothing posts one, and its body answers 2049.
int io_connect_any(OpTarget* target, int* flag);
int io_accept(OpTarget* target, int* flag);
// Receives until the length is reached, or with the partial flag until the
// first bytes; a peer's orderly close ends it with 2249.
int io_recv(OpTarget* target, int* flag);
int io_send(OpTarget* target, int* flag);
int io_recvfrom(OpTarget* target, int* flag);
int io_sendto(OpTarget* target, int* flag);
// The first attempt connects; a later one reads the outcome, waiting on
// while the connect is still under way.
int io_connect(OpTarget* target, int* flag);

// Wrapping byte counters, written by the poller and read by the limiter.
uint32_t io_tcp_bytes_received();
uint32_t io_udp_bytes_received();
uint32_t io_tcp_bytes_sent();
uint32_t io_udp_bytes_sent();
// Adds to the counter of a kind (1024 or 2048) and direction.
void io_count_bytes(uint16_t kind, bool sent, uint32_t bytes);

#endif  // ZELANI_NET_SOCKET_OPS_H_
