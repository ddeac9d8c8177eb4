#include "net/net_layer.h"

#include <atomic>

#include "download/download_engine.h"
#include "net/linked_list.h"
#include "net/net_errors.h"
#include "net/net_thread.h"
#include "net/rb_tree_map.h"
#include "net/ring_queue.h"
#include "net/sd_event.h"
#include "net/sd_lock.h"
#include "net/sd_socket.h"
#include "net/sd_thread.h"
#include "net/slab_allocator.h"
#include "net/sock_layer.h"
#include "platform/os_time.h"

namespace {

struct Facade {
  Facade() { sd_init_lock(&lock); }
  // Lives as long as the process, so that a call racing with the layer's
  // end finds a lock, not freed memory.
  SdLock lock;
  std::atomic<bool> ready{false};
};

Facade g_facade;
std::atomic<bool> g_started{false};
std::atomic<NetEventCallback> g_event_callback{nullptr};
std::atomic<void*> g_event_context{nullptr};

int net_facade_lock_init() {
  g_facade.ready.store(true, std::memory_order_release);
  return 0;
}

int net_facade_lock_uninit() {
  g_facade.ready.store(false, std::memory_order_release);
  return 0;
}

struct StartStep {
  int (*init)();
  int (*uninit)();
};

// In order; each runs only when the one before it succeeded. The download
// engine comes after the socket layer so that its stop, which closes the
// pipes left open, runs while the socket layer still knows their sockets.
const StartStep kStartSteps[] = {
    {sd_wsa_startup, nullptr},
    {config_init, config_uninit},
    {range_pools_init, range_pools_uninit},
    {sock_layer_init, sock_layer_uninit},
    {download_engine_init, download_engine_uninit},
    {conn_list_init, conn_list_uninit},
    {net_facade_lock_init, net_facade_lock_uninit},
};
constexpr int kStartStepCount = sizeof(kStartSteps) / sizeof(kStartSteps[0]);

int prepare_pools() {
  int rc = slab_allocator_init();
  if (rc == 0) rc = ring_pool_init();
  if (rc == 0) rc = list_pool_init();
  if (rc == 0) rc = map_pool_init();
  if (rc == 0) rc = map_pair_pool_init();
  return rc;
}

void release_pools() {
  map_pair_pool_uninit();
  map_pool_uninit();
  list_pool_uninit();
  ring_pool_uninit();
  slab_allocator_uninit();
}

// One event per calling thread, kept for the thread's life: a synchronous
// call waits on it instead of creating and closing an event of its own.
// Every call finishes exactly once, so no signal is left over for the next.
struct CallerEvent {
  SdEvent event;
  bool ready = false;
  ~CallerEvent();
};

// Set once the thread's kept event is gone. At process end the main
// thread's thread-local objects go before the static ones, whose
// destructors may still stop a session: such a late call makes an event of
// its own. A plain flag has no destructor, so it can be read then.
thread_local bool t_caller_event_gone = false;

CallerEvent::~CallerEvent() {
  if (ready) sd_destroy_event(&event);
  ready = false;
  t_caller_event_gone = true;
}

// The event a synchronous call waits on; *temporary is set when the caller
// must destroy it after the call.
int caller_event(SdEvent* out, bool* temporary) {
  *temporary = t_caller_event_gone;
  if (*temporary) return sd_create_event(out);
  thread_local CallerEvent mine;
  if (!mine.ready) {
    int rc = sd_create_event(&mine.event);
    if (rc != 0) return rc;
    mine.ready = true;
  }
  *out = mine.event;
  return 0;
}

// -1 while the layer is not started, the fatal status while one is
// recorded, else 0.
int connection_call_status() {
  if (!g_started.load(std::memory_order_acquire)) return ERR_FAILED;
  return net_fatal_status();
}

}  // namespace

int net_on_thread_start(void*) {
  for (int i = 0; i < kStartStepCount; ++i) {
    int rc = kStartSteps[i].init();
    if (rc == 0) continue;
    for (int k = i - 1; k >= 0; --k) {
      if (kStartSteps[k].uninit != nullptr) kStartSteps[k].uninit();
    }
    return rc;
  }
  return 0;
}

int net_on_thread_stop(void*) {
  for (int k = kStartStepCount - 1; k >= 0; --k) {
    if (kStartSteps[k].uninit != nullptr) kStartSteps[k].uninit();
  }
  return 0;
}

int net_init() {
  if (g_started.load(std::memory_order_acquire)) return ERR_THREAD_RUNNING;
  int rc = prepare_pools();
  if (rc == 0) rc = net_thread_start(net_on_thread_start, nullptr, net_on_thread_stop, nullptr);
  if (rc != 0) {
    net_thread_join();
    release_pools();
    return net_public_code(rc);
  }
  g_started.store(true, std::memory_order_release);
  return 0;
}

int net_uninit() {
  if (!g_started.exchange(false, std::memory_order_acq_rel)) return 0;
  net_thread_stop();
  // Nothing is freed while the thread may still run on it.
  net_thread_join();
  release_pools();
  return 0;
}

bool net_is_started() { return g_started.load(std::memory_order_acquire); }

int net_set_event_callback(NetEventCallback callback, void* context) {
  g_event_context.store(context, std::memory_order_release);
  g_event_callback.store(callback, std::memory_order_release);
  return 0;
}

int net_call_sync(NetCallFunction handler, NetSyncCall* block) {
  if (net_on_network_thread()) return ERR_FAILED;
  if (handler == nullptr || block == nullptr) return ERR_NO_CALLBACK;
  sd_lock(&g_facade.lock);
  int rc = g_facade.ready.load(std::memory_order_acquire) ? 0 : ERR_FAILED;
  bool temporary = false;
  if (rc == 0) rc = caller_event(&block->done, &temporary);
  if (rc == 0) {
    block->result = ERR_FAILED;
    rc = net_post_sync_call(handler, block);
    if (rc == 0) rc = sd_wait_event(&block->done);
    if (temporary) sd_destroy_event(&block->done);
  }
  sd_unlock(&g_facade.lock);
  if (rc == ERR_FAILED && net_fatal_status() != 0) return net_fatal_status();
  return rc != 0 ? net_public_code(rc) : block->result;
}

int net_conn_open(const char* host, uint16_t port, uint32_t flags, uint32_t user_id,
                  ConnectionId* out) {
  int rc = connection_call_status();
  if (rc != 0) return rc;
  ConnOpenCall block = {{}, host, port, flags, user_id, out, net_conn_event_relay};
  return net_call_sync(conn_open_handler, &block.call);
}

int net_conn_send(ConnectionId id, uint32_t sequence, const void* data, uint32_t length, bool signin) {
  int rc = connection_call_status();
  if (rc != 0) return rc;
  ConnSendCall block = {{}, id, sequence, data, length, signin};
  return net_call_sync(conn_send_handler, &block.call);
}

int net_conn_forget(ConnectionId id, uint32_t sequence) {
  int rc = connection_call_status();
  if (rc != 0) return rc;
  return conn_forget_handler(id, sequence);
}

int net_conn_signed_in(ConnectionId id, uint32_t sequence) {
  int rc = connection_call_status();
  if (rc != 0) return rc;
  return conn_signed_in_handler(id, sequence);
}

int net_conn_close(ConnectionId id) {
  int rc = connection_call_status();
  if (rc != 0) return rc;
  ConnCloseCall block = {{}, id};
  return net_call_sync(conn_close_handler, &block.call);
}

int net_conn_event_relay(int event, ConnectionId id, const void* data, uint32_t length,
                         uintptr_t sequence_or_connection, int is_push) {
  NetEventCallback callback = g_event_callback.load(std::memory_order_acquire);
  void* context = g_event_context.load(std::memory_order_acquire);
  if (event == 0) {
    if (callback != nullptr) {
      callback(id, static_cast<uint32_t>(sequence_or_connection), 0, data, length, context,
               is_push);
    }
    return 0;
  }
  MessageConnection* connection = reinterpret_cast<MessageConnection*>(sequence_or_connection);
  uint32_t sequence = kSequencePeerClosed;
  if (event != EVENT_PEER_CLOSED)
    sequence = connection != nullptr ? conn_in_flight_sequence(connection) : kSequenceNone;
  if (callback != nullptr) callback(id, sequence, event, nullptr, 0, context, 0);
  if (connection != nullptr) conn_reset(connection);
  return 0;
}

int sd_time(uint32_t* out) {
  time_t now = os_time();
  if (now == static_cast<time_t>(-1)) return ERR_FAILED;
  *out = static_cast<uint32_t>(now);
  return 0;
}

int sd_time_ms(uint32_t* out) {
  *out = os_tick_ms();
  return 0;
}
