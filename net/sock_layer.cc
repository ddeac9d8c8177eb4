/*
 * Turns socket calls into operations posted to the network thread and completions back into the
 * caller's callbacks. Plain stream traffic is queued with the bandwidth limiter and posted by the
 * sock_post_ functions, while the _plain calls skip the limiter and tunnel sockets go to the
 * tunnel functions. Each posted operation carries a pooled callback record that sock_on_complete
 * reads and gives back. A connect by name first posts a lookup, whose completion starts the real
 * connect. g_sock holds the pools and the map of lookups in flight; no lock guards it here, and
 * sock_layer_init must come first.
 */
#include "net/sock_layer.h"

#include <string.h>

#include <initializer_list>

#include "net/element_pool.h"
#include "net/http_tunnel.h"
#include "net/linked_list.h"
#include "net/name_lookup.h"
#include "net/net_errors.h"
#include "net/net_inbox.h"
#include "net/net_thread.h"
#include "net/op_params.h"
#include "net/rb_tree_map.h"
#include "net/sd_inet.h"
#include "net/sd_socket.h"
#include "net/sd_string.h"
#include "net/slab_allocator.h"
#include "net/timer_wheel.h"
#include "net/transport_mode.h"

namespace {

constexpr uint32_t kCallbackPool = 128;
constexpr uint32_t kLookupPool = 32;
constexpr uint32_t kPendingLookupsPool = 32;
constexpr int kShortestHost = 2;

// The caller's callback of one socket operation; the operation's code says
// which field is set.
struct SockCallbackRecord {
  SockConnectCallback connect;
  SockStreamCallback stream;
  SockDatagramCallback datagram;
  SockAcceptCallback accept;
  void* user;
};

// Carries the arguments of a connect by name across the lookup, so that sock_on_lookup_done can go
// on with sock_connect_timed.
struct LookupRequest {
  int socket;
  SockConnectCallback callback;
  void* user;
  uint16_t port;  // network order
  uint32_t connect_timeout_ms;
};

// The name lookups in flight of one TCP socket.
struct PendingLookups {
  int socket;
  LinkedList ids;
};

struct SockLayer {
  ElementPool* callbacks = nullptr;
  ElementPool* lookups = nullptr;
  ElementPool* pending = nullptr;
  RbTreeMap tcp_sockets;  // PendingLookups by socket
};

SockLayer g_sock;

// Orders by socket number alone, so a probe with just that field filled in serves as a search key.
int compare_pending(const void* a, const void* b) {
  uint32_t x = static_cast<uint32_t>(static_cast<const PendingLookups*>(a)->socket);
  uint32_t y = static_cast<uint32_t>(static_cast<const PendingLookups*>(b)->socket);
  return x < y ? -1 : (x > y ? 1 : 0);
}

PendingLookups* find_pending(int socket) {
  // Only socket is set; ids stays uninitialised, which is fine as long as compare_pending does not
  // read it.
  PendingLookups probe;
  probe.socket = socket;
  void* found = nullptr;
  map_find(&g_sock.tcp_sockets, &probe, &found);
  return static_cast<PendingLookups*>(found);
}

void free_pending(PendingLookups* record) {
  // The record leaves the map before its memory goes back to the pool, since the map's comparisons
  // read the records it holds.
  map_remove(&g_sock.tcp_sockets, record);
  list_clear(&record->ids);
  sd_pool_free(g_sock.pending, record);
}

// A new, empty PendingLookups in the TCP socket map.
int new_pending(int socket, PendingLookups** out) {
  void* mem = nullptr;
  int rc = sd_pool_alloc(g_sock.pending, &mem);
  if (rc != 0) return rc;
  PendingLookups* record = static_cast<PendingLookups*>(mem);
  record->socket = socket;
  list_init(&record->ids);
  rc = map_insert(&g_sock.tcp_sockets, record);
  // A record that did not enter the map could not be found again, so it goes straight back to the
  // pool.
  if (rc != 0) {
    sd_pool_free(g_sock.pending, record);
    return rc;
  }
  *out = record;
  return 0;
}

// Keeps the id itself in the list's item pointer, so nothing has to be allocated or freed for it;
// sock_cancel_all casts it back. The value must never be dereferenced.
void* id_item(OperationId id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

int take_record(SockCallbackRecord** out) {
  void* mem = nullptr;
  int rc = sd_pool_alloc(g_sock.callbacks, &mem);
  if (rc != 0) return rc;
  // Pool memory can hold the values of an earlier use; zeroing leaves the callback fields that are
  // not set as null.
  memset(mem, 0, sizeof(SockCallbackRecord));
  *out = static_cast<SockCallbackRecord*>(mem);
  return 0;
}

void give_record(SockCallbackRecord* record) { sd_pool_free(g_sock.callbacks, record); }

// Takes over the record whatever happens: after a successful post sock_on_complete gives it back,
// after a failure this function does. Callers must not touch it afterwards. On failure the error
// is returned and no callback runs.
int post(int socket, uint16_t kind, uint16_t code, const void* params, SockCallbackRecord* record,
         uint32_t timeout_ms) {
  // params often points at a local of the caller, such as the StreamBlock in post_stream, so
  // net_post_operation must not rely on that pointer after it returns.
  OpTarget target = {socket, 2, kind, code, 0, const_cast<void*>(params), record};
  int rc = net_post_operation(&target, sock_on_complete, 1, timeout_ms, nullptr);
  if (rc != 0) give_record(record);
  return rc;
}

int post_stream(int socket, uint16_t code, void* buffer, uint32_t length, uint32_t partial,
                SockStreamCallback callback, void* user, uint32_t timeout_ms) {
  SockCallbackRecord* record = nullptr;
  // Whatever code the pool gives, the caller sees ERR_SOCK_NO_RECORD; nothing has been posted by
  // then.
  if (take_record(&record) != 0) return ERR_SOCK_NO_RECORD;
  record->stream = callback;
  record->user = user;
  StreamBlock block = {buffer, length, 0, partial};
  return post(socket, kDeviceTcp, code, &block, record, timeout_ms);
}

// A receive posted past the limiter calls back at once when it cannot be
// posted.
int post_plain_recv(int socket, void* buffer, uint32_t length, uint32_t partial,
                    SockStreamCallback callback, void* user, uint32_t timeout_ms) {
  if (callback == nullptr || buffer == nullptr) return ERR_SOCK_ARGUMENT;
  int rc = post_stream(socket, kOpRecv, buffer, length, partial, callback, user, timeout_ms);
  // The failure is reported through the callback alone and the result is 0, so a caller does not
  // handle it twice. The callback can therefore run before the call returns. Wrong arguments are
  // returned instead, without a callback.
  if (rc != 0) callback(rc, 0, buffer, 0, user);
  return 0;
}

int create_pools() {
  int rc = sd_create_pool(sizeof(SockCallbackRecord), kCallbackPool, &g_sock.callbacks);
  // Each pool is made only if the one before succeeded; after a failure destroy_pools releases
  // those that exist.
  if (rc == 0) rc = sd_create_pool(sizeof(LookupRequest), kLookupPool, &g_sock.lookups);
  if (rc == 0) rc = sd_create_pool(sizeof(PendingLookups), kPendingLookupsPool, &g_sock.pending);
  return rc;
}

void destroy_pools() {
  for (ElementPool** pool : {&g_sock.callbacks, &g_sock.lookups, &g_sock.pending}) {
    // Null entries are skipped, so this also serves after a partial create_pools. The pointers are
    // reset because sock_count_pending tests g_sock.pending before it searches the map.
    if (*pool != nullptr) sd_destroy_pool(*pool);
    *pool = nullptr;
  }
}

}  // namespace

int sock_layer_init() {
  int rc = transport_mode_init();
  if (rc != 0) return rc;
  // The map is ready before any step that can fail after it, and a failure below undoes the pools
  // and the transport modes in reverse order.
  map_init(&g_sock.tcp_sockets, compare_pending);
  rc = create_pools();
  if (rc == 0) rc = bw_init();
  if (rc != 0) {
    destroy_pools();
    transport_mode_uninit();
  }
  return rc;
}

// Takes the layer down in the reverse order of sock_layer_init: limiter, records, pools, transport
// modes. Sockets that still have a lookup record are closed here; others remain their owner's to
// close.
int sock_layer_uninit() {
  bw_uninit();
  for (RbNode* node = map_first(&g_sock.tcp_sockets); node != map_end(&g_sock.tcp_sockets);
       node = map_next(&g_sock.tcp_sockets, node)) {
    PendingLookups* record = static_cast<PendingLookups*>(node->data);
    sd_closesocket(record->socket);
    list_clear(&record->ids);
    // Only the record is released here. The map nodes stay until map_clear, because map_next still
    // needs them to go on.
    sd_pool_free(g_sock.pending, record);
  }
  map_clear(&g_sock.tcp_sockets);
  destroy_pools();
  return transport_mode_uninit();
}

int sock_create(int* out, int type) {
  if (out == nullptr) return ERR_SOCK_ARGUMENT;
  // Protocol 0 lets the type choose between TCP and UDP.
  return sd_socket(type, 0, out);
}

// Gives the same socket as sock_create and sets no transport mode itself.
int sock_create_tunnel(int* out, int type) { return sock_create(out, type); }

int sock_connect(int socket, const SocketAddress* address, SockConnectCallback callback,
                 void* user) {
  return sock_connect_timed(socket, address, 0, callback, user);
}

int sock_connect_timed(int socket, const SocketAddress* address, uint32_t timeout_ms,
                       SockConnectCallback callback, void* user) {
  if (address == nullptr || callback == nullptr) return ERR_SOCK_ARGUMENT;
  SockCallbackRecord* record = nullptr;
  if (take_record(&record) != 0) return ERR_SOCK_NO_RECORD;
  record->connect = callback;
  record->user = user;
  return post(socket, kDeviceTcp, kOpConnect, address, record,
              timeout_ms != 0 ? timeout_ms : kSockConnectTimeoutMs);
}

int sock_connect_host(int socket, const char* host, uint16_t port, SockConnectCallback callback,
                      void* user) {
  return sock_connect_host_timed(socket, host, port, 0, callback, user);
}

int sock_connect_host_timed(int socket, const char* host, uint16_t port, uint32_t timeout_ms,
                            SockConnectCallback callback, void* user) {
  // Refuses names of up to 2 characters, and a null host too, since sd_strlen gives 0 for it.
  if (sd_strlen(host) <= kShortestHost) return ERR_SOCK_ARGUMENT;
  uint32_t address = 0;
  // A host written as a numeric address needs no lookup and connects at once; sock_connect_timed
  // then checks the callback.
  if (sd_inet_addr(host, &address) == 0) {
    SocketAddress to = {kAddressFamilyIpv4, sd_htons(port), address};
    return sock_connect_timed(socket, &to, timeout_ms, callback, user);
  }
  // From here on the callback is kept for later, so a null one is refused before anything is
  // allocated.
  if (callback == nullptr) return ERR_SOCK_ARGUMENT;
  void* mem = nullptr;
  if (sd_pool_alloc(g_sock.lookups, &mem) != 0) return ERR_SOCK_NO_RECORD;
  LookupRequest* request = static_cast<LookupRequest*>(mem);
  *request = {socket, callback, user, sd_htons(port), timeout_ms};
  PendingLookups* pending = find_pending(socket);
  // Remembers whether this call made the record. If the post fails, only a fresh record may be
  // removed; an existing one still holds the ids of other lookups.
  bool fresh = pending == nullptr;
  if (fresh && new_pending(socket, &pending) != 0) {
    sd_pool_free(g_sock.lookups, request);
    return ERR_SOCK_NO_RECORD;
  }
  void* addresses = nullptr;
  // Room for a single address, filled by the lookup. It belongs to the operation once the post
  // succeeds, and sock_on_lookup_done frees it.
  int rc = sd_malloc(sizeof(uint32_t), &addresses);
  OperationId id = 0;
  if (rc == 0) {
    // The length includes the terminator, so a 4-character name is passed as 5 bytes.
    LookupBlock block = {const_cast<char*>(host), static_cast<uint32_t>(sd_strlen(host)) + 1,
                         static_cast<uint32_t*>(addresses), 1};
    // The target names handle 0 and kDeviceNone, not the socket; the id that comes back is needed
    // to reach this lookup later.
    OpTarget target = {0, 2, kDeviceNone, kOpNameLookup, 0, &block, request};
    rc = net_post_operation(&target, sock_on_lookup_done, 1, kSockLookupTimeoutMs, &id);
  }
  if (rc != 0) {
    // addresses is null when sd_malloc itself failed, which sd_free accepts without changing the
    // live count.
    sd_free(addresses);
    sd_pool_free(g_sock.lookups, request);
    if (fresh) free_pending(pending);
    return net_public_code(rc);
  }
  // The lookup completes on this thread, so only after this call: its id
  // is known to the list by then. Without room for the id the lookup still
  // runs; it is just not counted as pending.
  list_push_back(&pending->ids, id_item(id));
  return 0;
}

int sock_send(int socket, const void* data, uint32_t length, SockStreamCallback callback,
              void* user) {
  TransportMode* mode = nullptr;
  transport_mode_get(socket, &mode);
  // A socket without a mode entry is treated as plain, so ordinary sockets need no registration.
  if (mode == nullptr || mode->kind == kTransportPlain)
    return sock_send_queued(socket, data, length, callback, user);
  if (mode->kind == kTransportTunnel) return tunnel_send(socket, data, length, callback, user);
  return ERR_FAILED;
}

int sock_recv_timed(int socket, void* buffer, uint32_t length, uint32_t partial,
                    uint32_t timeout_ms, SockStreamCallback callback, void* user) {
  TransportMode* mode = nullptr;
  transport_mode_get(socket, &mode);
  if (mode == nullptr || mode->kind == kTransportPlain) {
    return sock_recv_queued(socket, buffer, length, callback, user, partial, timeout_ms);
  }
  if (mode->kind == kTransportTunnel) {
    // partial picks between taking what has arrived and filling the whole buffer. timeout_ms goes
    // only to the plain path; the tunnel calls have no such parameter.
    return partial != 0 ? tunnel_recv_some(socket, buffer, length, callback, user)
                        : tunnel_recv_exact(socket, buffer, length, callback, user);
  }
  return ERR_FAILED;
}

int sock_recv_exact(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                    void* user) {
  // The 0 for the time-out leaves the choice to sock_post_recv, which picks it by the kind of
  // receive.
  return sock_recv_timed(socket, buffer, length, 0, 0, callback, user);
}

int sock_recv_some(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                   void* user) {
  return sock_recv_timed(socket, buffer, length, 1, 0, callback, user);
}

int sock_send_queued(int socket, const void* data, uint32_t length, SockStreamCallback callback,
                     void* user) {
  if (callback == nullptr || data == nullptr || length == 0) return ERR_SOCK_ARGUMENT;
  // The request is queued first and the limiter is then asked to release what it may, so the new
  // one can go out at once or wait. A failure to queue is returned as a public code, without a
  // callback from here.
  int rc = bw_queue_send(socket, kDeviceTcp, data, length, nullptr, callback, user);
  if (rc != 0) return net_public_code(rc);
  return bw_release_send();
}

int sock_recv_queued(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                     void* user, uint32_t partial, uint32_t timeout_ms) {
  if (callback == nullptr || buffer == nullptr) return ERR_SOCK_ARGUMENT;
  int rc = bw_queue_recv(socket, kDeviceTcp, buffer, length, callback, user, partial, timeout_ms);
  if (rc != 0) return net_public_code(rc);
  return bw_release_recv();
}

// Posts a request held by the limiter, with no time-out.
int sock_post_send(BwSendRequest* request) {
  return post_stream(request->socket, kOpSend, request->buffer, request->length, 0,
                     request->stream_callback, request->user, kTimerNoTimeout);
}

int sock_post_recv(BwRecvRequest* request) {
  // The two kinds of receive have separate defaults; a time-out given with the request replaces
  // either.
  uint32_t timeout = request->partial != 0 ? kSockRecvSomeTimeoutMs : kSockRecvExactTimeoutMs;
  if (request->timeout_ms != 0) timeout = request->timeout_ms;
  return post_stream(request->socket, kOpRecv, request->buffer, request->length, request->partial,
                     request->stream_callback, request->user, timeout);
}

int sock_post_sendto(BwSendRequest* request) {
  SockCallbackRecord* record = nullptr;
  if (take_record(&record) != 0) return ERR_INVALID_ARG;
  // A sent datagram has no source address to report, so its completion uses the stream callback;
  // sock_on_complete relies on this for kOpSendTo.
  record->stream = request->stream_callback;
  record->user = request->user;
  DatagramBlock block = {request->buffer, request->length, 0, request->destination};
  return post(request->socket, kDeviceUdp, kOpSendTo, &block, record, kTimerNoTimeout);
}

int sock_post_recvfrom(BwRecvRequest* request) {
  SockCallbackRecord* record = nullptr;
  if (take_record(&record) != 0) return ERR_SOCK_NO_RECORD;
  record->datagram = request->datagram_callback;
  record->user = request->user;
  // The address starts as zeros; sock_on_complete passes this field to the callback as the sender.
  DatagramBlock block = {request->buffer, request->length, 0, {0, 0, 0}};
  return post(request->socket, kDeviceUdp, kOpRecvFrom, &block, record, kTimerNoTimeout);
}

// Goes past the limiter. A failed post is returned here, unlike the plain receives, which report
// it through the callback.
int sock_send_plain(int socket, const void* data, uint32_t length, SockStreamCallback callback,
                    void* user) {
  if (callback == nullptr || data == nullptr || length == 0) return ERR_SOCK_ARGUMENT;
  return post_stream(socket, kOpSend, const_cast<void*>(data), length, 0, callback, user,
                     kTimerNoTimeout);
}

int sock_recv_exact_plain(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                          void* user) {
  return post_plain_recv(socket, buffer, length, 0, callback, user, kSockRecvExactTimeoutMs);
}

int sock_recv_some_plain(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                         void* user) {
  return post_plain_recv(socket, buffer, length, 1, callback, user, kSockRecvSomeTimeoutMs);
}

int sock_count_pending(int socket, uint16_t kind, uint32_t* count) {
  int on_poller = 0;
  int rc = net_count_socket_ops(socket, kind, &on_poller);
  if (rc != 0) return rc;
  // Only TCP sockets connect by name, so other kinds skip the map. The pool test also keeps the
  // map untouched while the layer is not set up, as the pool pointer is null then.
  PendingLookups* pending =
      kind == kDeviceTcp && g_sock.pending != nullptr ? find_pending(socket) : nullptr;
  uint32_t queued = 0;
  bw_count_queued(socket, static_cast<int16_t>(kind), &queued);
  *count = static_cast<uint32_t>(on_poller) +
           list_size(pending != nullptr ? &pending->ids : nullptr) + queued;
  return 0;
}

// Cancels in the three places sock_count_pending counts. A failure does not stop the rest: each
// step still runs, and the first error from the poller or a lookup is returned. The result of the
// limiter's cancel is not looked at.
int sock_cancel_all(int socket, uint16_t kind) {
  bw_cancel_queued(socket, static_cast<int16_t>(kind));
  int first = net_cancel_device(socket, kind);
  PendingLookups* pending = kind == kDeviceTcp ? find_pending(socket) : nullptr;
  if (pending != nullptr) {
    // The walk reads node->next after each cancel, so it depends on cancelled lookups completing
    // later: sock_on_lookup_done removes ids from this list and may free the record.
    for (ListNode* node = list_first(&pending->ids); node != list_end(&pending->ids);
         node = node->next) {
      int rc =
          net_cancel_operation(static_cast<OperationId>(reinterpret_cast<uintptr_t>(node->data)));
      if (first == 0) first = rc;
    }
  }
  return net_public_code(first);
}

int sock_close(int socket) {
  // The mode is dropped while the number still belongs to this socket. After the close the system
  // can give the same number to a new socket, which would then be taken for a tunnel.
  transport_mode_forget(socket);
  return sd_closesocket(socket);
}

// Runs once an operation has ended and passes its result to the callback field that belongs to the
// operation's code. The params block supplies the buffer and the bytes done.
int sock_on_complete(OpTarget* target, int result, int, uint32_t, OperationId) {
  SockCallbackRecord* record = static_cast<SockCallbackRecord*>(target->context);
  int socket = static_cast<int>(target->device_handle);
  // Stays 0 if the count cannot be made, because sock_count_pending leaves it unset on an error.
  uint32_t pending = 0;
  sock_count_pending(socket, target->kind, &pending);
  switch (target->code) {
    case kOpConnect:
    case kOpConnectAny:
      record->connect(result, pending, record->user);
      break;
    case kOpSend:
    case kOpRecv: {
      StreamBlock* block = static_cast<StreamBlock*>(target->params);
      record->stream(result, pending, block->buffer, block->done, record->user);
      break;
    }
    case kOpSendTo: {
      DatagramBlock* block = static_cast<DatagramBlock*>(target->params);
      record->stream(result, pending, block->buffer, block->done, record->user);
      break;
    }
    case kOpRecvFrom: {
      DatagramBlock* block = static_cast<DatagramBlock*>(target->params);
      // This is the one callback tested here, since sock_post_recvfrom stores it unchecked;
      // without one the datagram's completion is dropped.
      if (record->datagram != nullptr) {
        record->datagram(result, pending, block->buffer, block->done, &block->address,
                         record->user);
      }
      break;
    }
    case kOpAccept: {
      AcceptBlock* block = static_cast<AcceptBlock*>(target->params);
      // After a failure the callback gets -1, so whatever the block holds is not mistaken for an
      // open socket.
      record->accept(result, pending, result == 0 ? block->socket : -1, record->user);
      break;
    }
    default:
      break;
  }
  // Given back only after the callback, which was called with record->user, and for unknown codes
  // too, so no path keeps a record.
  give_record(record);
  return 0;
}

// Second half of a connect by name: takes the lookup off the books, then either starts the connect
// or reports the failure. The caller hears once in both cases, here or when the connect completes.
int sock_on_lookup_done(OpTarget* target, int result, int, uint32_t, OperationId id) {
  LookupRequest* request = static_cast<LookupRequest*>(target->context);
  LookupBlock* block = static_cast<LookupBlock*>(target->params);
  PendingLookups* pending = find_pending(request->socket);
  if (pending != nullptr) {
    // The id is removed before any callback, so a count made below no longer includes this lookup.
    // The record goes with its last id.
    list_remove(&pending->ids, id_item(id));
    if (list_size(&pending->ids) == 0) free_pending(pending);
  }
  // A lookup can succeed with no address; that counts as not found, and block is tested because it
  // may be null.
  bool found = result == 0 && block != nullptr && block->count > 0;
  if (!found) {
    uint32_t count = 0;
    // The number of outstanding operations is worked out only for a cancel; other failures report
    // 0.
    if (result == ERR_CANCELLED) sock_count_pending(request->socket, kDeviceTcp, &count);
    // A result of 0 without an address is turned into ERR_FAILED, as the callback would otherwise
    // take it for a connection.
    request->callback(result != 0 ? result : ERR_FAILED, count, request->user);
  } else {
    SocketAddress to = {kAddressFamilyIpv4, request->port, block->addresses[0]};
    int rc = sock_connect_timed(request->socket, &to, request->connect_timeout_ms, request->callback,
                                request->user);
    // The caller was already answered with 0 when the lookup was posted, so a connect that cannot
    // start can be reported only through the callback.
    if (rc != 0) request->callback(rc, 0, request->user);
  }
  // Released last, because the address and the request's fields are read up to this point; nothing
  // else frees them after a posted lookup.
  if (block != nullptr) sd_free(block->addresses);
  sd_pool_free(g_sock.lookups, request);
  return 0;
}
