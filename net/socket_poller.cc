/*
 * Runs socket operations on a poller thread for the network thread. socket_poller_post files an
 * operation under its socket's record and queues it; fetch_requests tries it at once and, if it
 * would block, parks it on the socket's read or write queue. Socket events then make handle_entry
 * run the head of the ready side, and finished operations travel back through the device queue to
 * socket_poller_take_completion. The two threads share a record without a lock: each field belongs
 * to one of them, and the reference count keeps the record alive until every post and cancel-post
 * has been taken back.
 */
#include "net/socket_poller.h"

#include "net/device_queue.h"
#include "net/element_pool.h"
#include "net/event_set.h"
#include "net/io_thread.h"
#include "net/linked_list.h"
#include "net/net_errors.h"
#include "net/net_thread.h"
#include "net/op_body.h"
#include "net/rb_tree_map.h"
#include "net/sd_socket.h"

namespace {

constexpr uint32_t kPollerSocketPool = 64;
// fetch_requests: the thread is to end, which is no failure.
constexpr int kStopping = -1;

// The poller thread reaches a record through the operation's device_link and never through the
// map, so the map stays with the network thread. A record is created by a socket's first post and
// freed when refs falls to 0.
struct PollerSocket {
  intptr_t socket;
  int refs;           // network thread: posts and cancel-posts not yet taken back
  LinkedList ops;     // network thread: every operation on the poller
  LinkedList reads;   // poller thread: the read side's queue
  LinkedList writes;  // poller thread: the write side's queue
  bool registered;    // poller thread: in the event set
};

struct SocketPoller {
  IoThread io;
  ElementPool* pool = nullptr;
  RbTreeMap sockets;  // network thread
  int total_ops = 0;  // network thread
};

SocketPoller g_poller;

// Compares instead of subtracting, since a difference of two intptr_t values may not fit in the
// int result.
int compare_sockets(const void* a, const void* b) {
  intptr_t x = static_cast<const PollerSocket*>(a)->socket;
  intptr_t y = static_cast<const PollerSocket*>(b)->socket;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The probe needs only its socket field, the one field compare_sockets reads.
PollerSocket* find_socket(intptr_t socket) {
  PollerSocket probe;
  probe.socket = socket;
  void* found = nullptr;
  map_find(&g_poller.sockets, &probe, &found);
  return static_cast<PollerSocket*>(found);
}

PollerSocket* owner_of(const NetOperation* op) {
  return static_cast<PollerSocket*>(op->device_link);
}

bool is_read_side(uint16_t code) {
  return code == kOpAccept || code == kOpRecv || code == kOpRecvFrom;
}
// Connects wait on the write side because a socket becomes writable when its connect finishes.
bool is_write_side(uint16_t code) {
  return code == kOpSend || code == kOpSendTo || code == kOpConnect || code == kOpConnectAny;
}

LinkedList* queue_of(PollerSocket* ps, const NetOperation* op) {
  return is_read_side(op->target.code) ? &ps->reads : &ps->writes;
}

void free_socket_record(PollerSocket* ps) {
  list_clear(&ps->ops);
  list_clear(&ps->reads);
  list_clear(&ps->writes);
  sd_pool_free(g_poller.pool, ps);
}

// Poller thread from here to the interface.

EventSet* poller_set() { return g_poller.io.set; }

// Selects the sides the socket waits on, which also clears the entry's
// ready bits, or takes the socket out of the set when nothing waits.
void update_registration(PollerSocket* ps) {
  int flags = (list_size(&ps->reads) != 0 ? kEventSetRead : 0) |
              (list_size(&ps->writes) != 0 ? kEventSetWrite : 0);
  int socket = static_cast<int>(ps->socket);
  if (flags == 0) {
    if (ps->registered) event_set_remove(poller_set(), -1, socket);
    ps->registered = false;
    return;
  }
  // Starting from ERR_SET_ENTRY sends an unregistered socket straight to the add; a modify that
  // finds no entry falls through to it as well.
  int rc = ERR_SET_ENTRY;
  if (ps->registered) rc = event_set_modify_socket(poller_set(), -1, socket, flags, ps);
  if (rc == ERR_SET_ENTRY) rc = event_set_add_socket(poller_set(), socket, flags, ps);
  ps->registered = rc == 0;
}

// Hands the operation back to the network thread. A non-zero return travels up to poller_main and
// ends the thread.
int complete(NetOperation* op, int result) {
  return device_queue_complete(&g_poller.io.queue, result, op);
}

// Runs the head operation of one side after the socket's event.
int run_head(PollerSocket* ps, LinkedList* queue) {
  NetOperation* op = static_cast<NetOperation*>(list_first(queue)->data);
  int flag = 0;
  int result = io_run_operation(&op->target, &flag);
  // A stopped operation is completed even if it would block. Its cancel-post then no longer finds
  // it in the queue and adds only its own completion.
  if (flag == 0 && !op_state_stopped(op_state_load(op))) return 0;
  void* unused = nullptr;
  list_pop_front(queue, &unused);
  // Must come before complete: once the last completion is handed over, the network thread may
  // free the record.
  update_registration(ps);
  return complete(op, result);
}

int handle_entry(int index) {
  EventSet* set = poller_set();
  void* value = nullptr;
  if (event_set_user_value(set, index, &value) != 0) return 0;
  const SdEvent* requests = device_queue_request_event(&g_poller.io.queue);
  // Reset before poller_main goes on to fetch, so that a post arriving during the fetch can signal
  // again; a reset afterwards could wipe out that signal.
  if (value == requests) return sd_reset_event_handle(*requests);
  PollerSocket* ps = static_cast<PollerSocket*>(value);
  if (event_set_has_error(set, index)) {
    if (list_size(&ps->reads) == 0 && list_size(&ps->writes) == 0) return ERR_POLLER_EMPTY_QUEUE;
    int error = event_set_error(set, index);
    // The cause is looked for in the set's entry, then on the socket; if neither names one, the
    // event counts as a close by the peer.
    if (error == 0) error = sd_get_socket_error(static_cast<int>(ps->socket));
    if (error == 0) error = ERR_PEER_CLOSED;
    void* read = nullptr;
    void* write = nullptr;
    // Only the head of each side fails with this error. Operations behind them stay queued, and
    // update_registration keeps the socket in the set for them.
    list_pop_front(&ps->reads, &read);
    list_pop_front(&ps->writes, &write);
    update_registration(ps);
    // The record may be gone once the last completion is handed back.
    int rc = 0;
    if (read != nullptr) rc = complete(static_cast<NetOperation*>(read), error);
    if (rc == 0 && write != nullptr) rc = complete(static_cast<NetOperation*>(write), error);
    return rc;
  }
  // Both sides are tried when both are ready; a side whose readiness has
  // passed meanwhile just waits on.
  bool readable = event_set_readable(set, index) && list_size(&ps->reads) != 0;
  bool writable = event_set_writable(set, index) && list_size(&ps->writes) != 0;
  if (!readable && !writable) {
    update_registration(ps);
    return 0;
  }
  // Each run may complete the socket's last operation, after which the
  // record belongs to the network thread again: look at it only while
  // something still waits.
  // A read never takes a write off the queue, so a ready write is still
  // there after it.
  if (readable) {
    // Worked out before the run, because afterwards the record may already be freed. With 1 read
    // and 0 writes this is the last operation; with 1 read and 1 write the record is still held by
    // the write.
    bool last = list_size(&ps->reads) == 1 && list_size(&ps->writes) == 0;
    int rc = run_head(ps, &ps->reads);
    if (rc != 0 || last) return rc;
  }
  if (writable) {
    bool last = list_size(&ps->writes) == 1 && list_size(&ps->reads) == 0;
    int rc = run_head(ps, &ps->writes);
    if (rc != 0 || last) return rc;
  }
  update_registration(ps);
  return 0;
}

void drop_requests() {
  NetOperation* op = nullptr;
  do {
    if (device_queue_fetch(&g_poller.io.queue, &op) != 0) return;
  } while (op != nullptr);
}

int fetch_requests() {
  IoThread* io = &g_poller.io;
  // A new socket may need an entry, so fetching stops while the set is full. The remaining
  // requests are looked at again after a later event.
  while (!event_set_is_full(io->set)) {
    NetOperation* op = nullptr;
    int rc = device_queue_fetch(&io->queue, &op);
    if (rc != 0) return rc;
    if (op == nullptr) return 0;
    if (!io_thread_running(io)) return kStopping;
    uint8_t state = op_state_load(op);
    PollerSocket* ps = owner_of(op);
    if (op_state_on_device(state)) {
      if (!is_read_side(op->target.code) && !is_write_side(op->target.code))
        return ERR_POLLER_BAD_CODE;
      LinkedList* queue = queue_of(ps, op);
      // Only an operation with nothing ahead of it on its side is tried at once. Otherwise it
      // queues behind the others, so that two sends on one stream cannot swap their bytes.
      if (list_size(queue) == 0) {
        int flag = 1;
        int result = io_run_operation(&op->target, &flag);
        if (flag == 1 || op_state_stopped(op_state_load(op))) {
          rc = complete(op, result);
          if (rc != 0) return rc;
          continue;
        }
      }
      rc = list_push_back(queue, op);
      if (rc != 0) {
        rc = complete(op, rc);
        if (rc != 0) return rc;
        continue;
      }
      update_registration(ps);
    } else if (op_state_stopped(state)) {
      // A cancel-post. An operation still queued comes back for its first
      // post too.
      if (list_remove(queue_of(ps, op), op)) {
        update_registration(ps);
        rc = complete(op, ERR_FAILED);
        if (rc != 0) return rc;
      }
      rc = complete(op, ERR_FAILED);
      if (rc != 0) return rc;
    } else {
      // The operation is neither on the device nor stopped, so the queue is emptied and the error
      // ends the thread.
      drop_requests();
      return ERR_POLLER_BAD_STATE;
    }
  }
  return 0;
}

int poller_main(void*) {
  IoThread* io = &g_poller.io;
  io_thread_set_running(io);
  int code = 0;
  while (code == 0 && io_thread_running(io)) {
    if (event_set_wait(io->set, -1) == 0) {
      code = ERR_FAILED;
      break;
    }
    if (!io_thread_running(io)) break;
    int index = -1;
    if (event_set_next_ready(io->set, &index) == 0) code = handle_entry(index);
    if (code == 0) code = fetch_requests();
  }
  // A requested stop is reported as 0; other codes pass through unchanged.
  return io_thread_end(io, code == kStopping ? 0 : code);
}

}  // namespace

int socket_poller_start(SdEvent* out) {
  if (g_poller.pool == nullptr) {
    int rc = sd_create_pool(sizeof(PollerSocket), kPollerSocketPool, &g_poller.pool);
    if (rc != 0) return rc;
  }
  map_init(&g_poller.sockets, compare_sockets);
  g_poller.total_ops = 0;
  int rc = io_thread_start(&g_poller.io, poller_main, 0, nullptr, out);
  if (rc != 0 && rc != ERR_THREAD_RUNNING) {
    sd_destroy_pool(g_poller.pool);
    g_poller.pool = nullptr;
  }
  return rc;
}

int socket_poller_stop() {
  // The thread has to be gone first, since the code below frees records and queues that it uses.
  int rc = io_thread_stop(&g_poller.io);
  if (rc != 0) return rc;
  for (RbNode* node = map_first(&g_poller.sockets); node != map_end(&g_poller.sockets);
       node = map_next(&g_poller.sockets, node)) {
    PollerSocket* ps = static_cast<PollerSocket*>(node->data);
    sd_closesocket(static_cast<int>(ps->socket));
    free_socket_record(ps);
  }
  map_clear(&g_poller.sockets);
  g_poller.total_ops = 0;
  sd_destroy_pool(g_poller.pool);
  g_poller.pool = nullptr;
  return 0;
}

int socket_poller_post(NetOperation* op) {
  // An operation may be posted only when dispatched and with no earlier post outstanding.
  if (op_state_load(op) != kOpDispatched || op->device_count != 0) return ERR_DEVICE_STATE;
  PollerSocket* ps = find_socket(op->target.device_handle);
  bool fresh = ps == nullptr;
  if (fresh) {
    void* mem = nullptr;
    int rc = sd_pool_alloc(g_poller.pool, &mem);
    if (rc != 0) return rc;
    ps = static_cast<PollerSocket*>(mem);
    ps->socket = op->target.device_handle;
    ps->refs = 0;
    ps->registered = false;
    list_init(&ps->ops);
    list_init(&ps->reads);
    list_init(&ps->writes);
    rc = map_insert(&g_poller.sockets, ps);
    if (rc != 0) {
      sd_pool_free(g_poller.pool, ps);
      return rc;
    }
  }
  int rc = list_push_back(&ps->ops, op);
  if (rc == 0) {
    // Two receives posted on one socket make refs 2, and cancelling one makes it 3. Each
    // completion taken back subtracts 1, so the record goes with the third.
    ++ps->refs;
    op->device_link = ps;
    rc = device_queue_post(&g_poller.io.queue, op, nullptr);
    if (rc != 0) {
      --ps->refs;
      list_remove(&ps->ops, op);
    }
  }
  if (rc != 0) {
    // Only a record created by this call is undone; an existing one still serves the socket's
    // other operations.
    if (fresh) {
      map_remove(&g_poller.sockets, ps);
      free_socket_record(ps);
    }
    return rc;
  }
  ++g_poller.total_ops;
  return 0;
}

int socket_poller_cancel(NetOperation* op, uint8_t state) {
  if (op_check_active(op) != 0) return ERR_DEVICE_STATE;
  PollerSocket* ps = owner_of(op);
  if (ps == nullptr) return ERR_POLLER_NO_SOCKET;
  // The cancel-post holds a reference of its own, given back below if it could not be queued.
  ++ps->refs;
  int rc = device_queue_post_cancel(&g_poller.io.queue, op, state);
  if (rc != 0) --ps->refs;
  return rc;
}

int socket_poller_cancel_socket(intptr_t socket) {
  PollerSocket* ps = find_socket(socket);
  if (ps == nullptr) return 0;
  for (ListNode* node = list_first(&ps->ops); node != list_end(&ps->ops); node = node->next) {
    NetOperation* op = static_cast<NetOperation*>(node->data);
    // Cancelling leaves the ops list unchanged, so the walk stays valid. Operations no longer on
    // the device are only marked cancelled, with no second post.
    if (op_state_on_device(op_state_load(op))) {
      net_hold_for_device(op);
      socket_poller_cancel(op, kOpCancelled);
    } else {
      op_state_store(op, kOpCancelled);
    }
  }
  return 0;
}

int socket_poller_cancel_everything() {
  // Cancelling posts nothing to the map, so walking it is safe.
  for (RbNode* node = map_first(&g_poller.sockets); node != map_end(&g_poller.sockets);
       node = map_next(&g_poller.sockets, node)) {
    socket_poller_cancel_socket(static_cast<PollerSocket*>(node->data)->socket);
  }
  return 0;
}

int socket_poller_take_completion(NetOperation** out) {
  int rc = device_queue_take_completion(&g_poller.io.queue, out);
  NetOperation* op = *out;
  if (rc != 0 || op == nullptr) return rc;
  PollerSocket* ps = owner_of(op);
  --ps->refs;
  // A cancelled operation can come back twice; it leaves the list and the total only when
  // device_count is 0, so it is counted once.
  if (op->device_count == 0 && list_remove(&ps->ops, op)) --g_poller.total_ops;
  // Set after the removal, so it tells how many of the socket's operations are still with the
  // poller.
  op->target.ops_left = static_cast<uint16_t>(list_size(&ps->ops));
  if (ps->refs == 0) {
    // Removed from the map before it is freed, as the lookup compares the record's socket field.
    map_remove(&g_poller.sockets, ps);
    free_socket_record(ps);
    op->device_link = nullptr;
  }
  return 0;
}

int socket_poller_count_ops(intptr_t socket, int* out) {
  // The pool is null before the start and after a stop; the map is then not searched and the count
  // is 0.
  PollerSocket* ps = g_poller.pool != nullptr ? find_socket(socket) : nullptr;
  *out = ps != nullptr ? static_cast<int>(list_size(&ps->ops)) : 0;
  return 0;
}

// Counts operations, not posts: a cancel-post does not raise it.
int socket_poller_total_ops() { return g_poller.total_ops; }
