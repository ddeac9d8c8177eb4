#include "net/name_lookup.h"

#include <string.h>

#include "net/io_thread.h"
#include "net/name_cache.h"
#include "net/net_errors.h"
#include "platform/os_resolve.h"

namespace {

constexpr uint32_t kLookupStackSize = 0x8000;
// The longest host text any resolver takes, its terminator included.
constexpr size_t kResolvableHostSize = 1025;

struct NameLookup {
  IoThread io;
  NameCache cache;  // the lookup thread's alone
  NameResolver resolver;
};

NameLookup g_lookup;

// True when the cache holds the host; *result is then its answer.
bool answer_from_cache(LookupBlock* block, int* result) {
  NameSlot slot;
  if (name_cache_find(&g_lookup.cache, block->host, &slot) != 0) return false;
  *result = static_cast<int>(slot.result);
  if (slot.result != 0) return true;
  uint32_t n = slot.address_count < kNameAddresses ? slot.address_count : kNameAddresses;
  if (block->count < n) n = block->count;
  for (uint32_t i = 0; i < n; ++i) block->addresses[i] = slot.addresses[i];
  block->count = n;
  return true;
}

// Resolves a host the cache does not hold and files the answer. False when
// the thread was asked to stop while the resolver ran: a stop that gave up
// waiting may have freed the operation by then, so nothing of it is
// touched again.
bool resolve(LookupBlock* block, int* result) {
  // The resolver works on a copy of its own for the same reason.
  char host[kResolvableHostSize];
  size_t length = strnlen(block->host, kResolvableHostSize);
  uint32_t address = 0;
  int rc = -1;
  if (length < kResolvableHostSize) {
    memcpy(host, block->host, length + 1);
    NameResolver resolver = g_lookup.resolver != nullptr ? g_lookup.resolver : os_resolve_ipv4;
    rc = resolver(host, &address);
  }
  if (!io_thread_running(&g_lookup.io)) return false;
  NameSlot slot;
  memset(&slot, 0, sizeof(slot));
  if (length < kNameHostSize) memcpy(slot.host, host, length);
  slot.host_length = block->host_length;
  slot.stored_at = name_cache_now();
  if (rc == 0) {
    slot.addresses[0] = address;
    slot.address_count = 1;
    slot.validity[0] = kNameFoundValidityMs;
    if (block->count >= 1) {
      block->addresses[0] = address;
      block->count = 1;
    }
    *result = 0;
  } else {
    slot.validity[0] = kNameFailedValidityMs;
    slot.result = ERR_HOST_NOT_FOUND;
    *result = ERR_HOST_NOT_FOUND;
  }
  name_cache_store(&g_lookup.cache, &slot);
  return true;
}

int name_lookup_main(void*) {
  IoThread* io = &g_lookup.io;
  name_cache_reset(&g_lookup.cache);
  io_thread_set_running(io);
  while (io_thread_wait_requests(io)) {
    for (;;) {
      NetOperation* op = nullptr;
      int rc = device_queue_fetch_locked(&io->queue, &op);
      if (rc != 0) return io_thread_end(io, rc);
      if (op == nullptr) break;
      if (!io_thread_running(io)) return io_thread_end(io, 0);
      int result = ERR_FAILED;
      if (op_state_on_device(op_state_load(op))) {
        LookupBlock* block = static_cast<LookupBlock*>(op->target.params);
        if (block == nullptr || block->host == nullptr) {
          result = ERR_INVALID_ARG;
        } else if (!answer_from_cache(block, &result) && !resolve(block, &result)) {
          return io_thread_end(io, 0);
        }
      }
      rc = device_queue_complete(&io->queue, result, op);
      if (rc != 0) return io_thread_end(io, rc);
    }
  }
  return io_thread_end(io, 0);
}

}  // namespace

int name_lookup_start(SdEvent* out) {
  return io_thread_start(&g_lookup.io, name_lookup_main, kLookupStackSize, nullptr, out);
}

int name_lookup_stop() {
  int rc = io_thread_stop(&g_lookup.io);
  if (rc == 0) name_cache_reset(&g_lookup.cache);
  return rc;
}

int name_lookup_post(NetOperation* op) {
  RingNode* node = nullptr;
  int rc = device_queue_post(&g_lookup.io.queue, op, &node);
  if (rc == 0) op->device_link = node;
  return rc;
}

int name_lookup_cancel(NetOperation* op, uint8_t state) {
  return device_queue_cancel_queued(&g_lookup.io.queue, op, state, static_cast<RingNode*>(op->device_link));
}

int name_lookup_take_completion(NetOperation** out) {
  return device_queue_take_completion(&g_lookup.io.queue, out);
}

void name_lookup_set_resolver(NameResolver resolver) { g_lookup.resolver = resolver; }
