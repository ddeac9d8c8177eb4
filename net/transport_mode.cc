/*
 * Maps socket numbers to heap records that hold a transport kind and tunnel state. Get, forget and
 * uninit return 0 without touching the map until init has run. A pointer handed out by get dies
 * once that socket's record is set again or forgotten, or at uninit.
 */
#include "net/transport_mode.h"

#include <string.h>

#include "net/rb_tree_map.h"
#include "net/slab_allocator.h"

namespace {

RbTreeMap g_modes;
bool g_ready = false;

// Widening through uint32_t avoids sign extension, so -1 becomes key 0xFFFFFFFF.
void* key_of(int socket) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(socket)));
}

}  // namespace

int u32_compare(const void* a, const void* b) {
  uint32_t x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
  uint32_t y = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

int transport_mode_init() {
  map_init_locked(&g_modes, u32_compare);
  g_ready = true;
  return 0;
}

int transport_mode_uninit() {
  if (!g_ready) return 0;
  for (;;) {
    RbNode* node = map_first(&g_modes);
    if (node == map_end(&g_modes)) break;
    // The record goes first, because its only pointer sits in the pair about to be erased.
    sd_free(static_cast<MapPair*>(node->data)->value);
    map_erase_pair(&g_modes, node);
  }
  g_ready = false;
  return 0;
}

int transport_mode_get(int socket, TransportMode** out) {
  *out = nullptr;
  if (!g_ready) return 0;
  void* value = nullptr;
  int rc = map_find_locked(&g_modes, key_of(socket), &value);
  *out = static_cast<TransportMode*>(value);
  return rc;
}

int transport_mode_set(int socket, uint32_t kind) {
  // The old record is dropped before the allocation, so a failure below leaves the socket without
  // an entry, hence plain.
  transport_mode_forget(socket);
  void* mem = nullptr;
  int rc = sd_malloc(sizeof(TransportMode), &mem);
  if (rc != 0) return rc;
  memset(mem, 0, sizeof(TransportMode));
  TransportMode* mode = static_cast<TransportMode*>(mem);
  mode->kind = kind;
  tunnel_state_init(&mode->tunnel, socket);
  rc = map_insert_pair(&g_modes, key_of(socket), mode);
  // A failed insert leaves the record with this function, which must free it.
  if (rc != 0) sd_free(mode);
  return rc;
}

int transport_mode_forget(int socket) {
  if (!g_ready) return 0;
  RbNode* node = nullptr;
  map_find_node_locked(&g_modes, key_of(socket), &node);
  if (node == map_end(&g_modes)) return 0;
  sd_free(static_cast<MapPair*>(node->data)->value);
  return map_erase_pair(&g_modes, node);
}
