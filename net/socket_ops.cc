/*
 * Carries out socket operations in steps that never wait for the network. A body reports through
 * *flag: 1 means the operation is over and the return value is its result, 0 means the socket
 * would block and the body must run again. Receives and sends keep their progress in the parameter
 * block, so a later run continues from there, and add the bytes they moved to four shared
 * counters.
 */
#include "net/socket_ops.h"

#include <atomic>

#include "net/net_errors.h"
#include "net/op_params.h"
#include "net/sd_socket.h"

namespace {

// Relaxed order is enough because each counter stands alone and publishes no other data. They
// wrap: 4294967290 plus 10 reads as 4, and the unsigned difference between the two readings is
// still 10.
std::atomic<uint32_t> g_tcp_received{0};
std::atomic<uint32_t> g_udp_received{0};
std::atomic<uint32_t> g_tcp_sent{0};
std::atomic<uint32_t> g_udp_sent{0};

int socket_of(const OpTarget* target) { return static_cast<int>(target->device_handle); }

int finish(int* flag, int result) {
  *flag = 1;
  return result;
}

// The 0 returned here is no result; the caller has to look at the flag first.
int wait(int* flag) {
  *flag = 0;
  return 0;
}

}  // namespace

int io_connect_any(OpTarget*, int* flag) { return finish(flag, ERR_BAD_OPERATION); }

int io_accept(OpTarget* target, int* flag) {
  AcceptBlock* block = static_cast<AcceptBlock*>(target->params);
  int rc = sd_accept(socket_of(target), &block->socket, &block->peer);
  if (rc == kSdWouldBlock) return wait(flag);
  return finish(flag, rc);
}

int io_recv(OpTarget* target, int* flag) {
  StreamBlock* block = static_cast<StreamBlock*>(target->params);
  // Checked before any socket call, so a length of 0 succeeds at once; a 0-byte read would be
  // taken below for a peer's close.
  if (block->done >= block->length || (block->partial != 0 && block->done != 0))
    return finish(flag, 0);
  char* buffer = static_cast<char*>(block->buffer);
  for (;;) {
    uint32_t n = 0;
    // With 60 of 100 bytes in hand, this asks for 40 more at offset 60. Without partial the loop
    // goes on to 100 unless the socket blocks, fails or closes.
    int rc = sd_recv(socket_of(target), buffer + block->done, block->length - block->done, &n);
    if (rc == kSdWouldBlock) return wait(flag);
    if (rc != 0) return finish(flag, rc);
    if (n == 0) return finish(flag, ERR_PEER_CLOSED);
    block->done += n;
    io_count_bytes(target->kind, false, n);
    if (block->partial != 0 || block->done >= block->length) return finish(flag, 0);
  }
}

int io_send(OpTarget* target, int* flag) {
  StreamBlock* block = static_cast<StreamBlock*>(target->params);
  const char* data = static_cast<const char*>(block->buffer);
  while (block->done < block->length) {
    uint32_t n = 0;
    int rc = sd_send(socket_of(target), data + block->done, block->length - block->done, &n);
    if (rc == kSdWouldBlock) return wait(flag);
    if (rc != 0) return finish(flag, rc);
    block->done += n;
    io_count_bytes(target->kind, true, n);
  }
  return finish(flag, 0);
}

int io_recvfrom(OpTarget* target, int* flag) {
  DatagramBlock* block = static_cast<DatagramBlock*>(target->params);
  if (block->done != 0) return finish(flag, 0);
  uint32_t n = 0;
  int rc = sd_recvfrom(socket_of(target), block->buffer, block->length, &n, &block->address);
  if (rc == kSdWouldBlock) return wait(flag);
  if (rc != 0) return finish(flag, rc);
  // One datagram ends the operation whatever its size; an empty one finishes too, with done left
  // at 0.
  block->done = n;
  io_count_bytes(target->kind, false, n);
  return finish(flag, 0);
}

int io_sendto(OpTarget* target, int* flag) {
  DatagramBlock* block = static_cast<DatagramBlock*>(target->params);
  if (block->done != 0) return finish(flag, 0);
  uint32_t n = 0;
  int rc = sd_sendto(socket_of(target), block->buffer, block->length, &block->address, &n);
  if (rc == kSdWouldBlock) return wait(flag);
  if (rc != 0) return finish(flag, rc);
  block->done = n;
  io_count_bytes(target->kind, true, n);
  return finish(flag, 0);
}

int io_connect(OpTarget* target, int* flag) {
  int socket = socket_of(target);
  // The flag is also an input here: 1 starts the connect, 0 asks how an earlier one went.
  if (*flag == 1) {
    int rc = sd_connect(socket, static_cast<const SocketAddress*>(target->params));
    if (rc == kSdWouldBlock) return wait(flag);
    return finish(flag, rc);
  }
  // Asked before the peer name: a failed connect has no peer either and would otherwise pass for
  // one still under way.
  int error = sd_get_socket_error(socket);
  if (error != 0) return finish(flag, error);
  // A readiness that was not the connect's own leaves it under way.
  SocketAddress peer;
  if (sd_getpeername(socket, &peer) != 0) return wait(flag);
  return finish(flag, 0);
}

uint32_t io_tcp_bytes_received() { return g_tcp_received.load(std::memory_order_relaxed); }
uint32_t io_udp_bytes_received() { return g_udp_received.load(std::memory_order_relaxed); }
uint32_t io_tcp_bytes_sent() { return g_tcp_sent.load(std::memory_order_relaxed); }
uint32_t io_udp_bytes_sent() { return g_udp_sent.load(std::memory_order_relaxed); }

// Any kind other than kDeviceUdp is counted as TCP.
void io_count_bytes(uint16_t kind, bool sent, uint32_t bytes) {
  std::atomic<uint32_t>& counter = kind == kDeviceUdp ? (sent ? g_udp_sent : g_udp_received)
                                                      : (sent ? g_tcp_sent : g_tcp_received);
  counter.fetch_add(bytes, std::memory_order_relaxed);
}
