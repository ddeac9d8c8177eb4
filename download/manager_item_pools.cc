/*
 * Manages two static element pools through shared helpers, with the list 2 and list 3 functions
 * differing only in the pool they pass. A null pool pointer means "not made", and pool errors go
 * through dl_public_code on the way out.
 */
#include "download/manager_item_pools.h"

#include "download/download_errors.h"
#include "net/element_pool.h"

namespace {

constexpr uint32_t kItemSize = 8;
constexpr uint32_t kItemCount = 50;

ElementPool* g_list2_pool = nullptr;
ElementPool* g_list3_pool = nullptr;

int pool_create(ElementPool** pool) {
  if (*pool != nullptr) return 0;
  int rc = sd_create_pool(kItemSize, kItemCount, 0, pool);
  // Back to null after a failure, so that a later create tries again.
  if (rc != 0) *pool = nullptr;
  return dl_public_code(rc);
}

int pool_destroy(ElementPool** pool) {
  if (*pool == nullptr) return 0;
  int rc = sd_destroy_pool(*pool);
  if (rc != 0) return dl_public_code(rc);
  *pool = nullptr;
  return 0;
}

int item_free(ElementPool* pool, void* item) {
  // Tested before the pool is used, so a null item gives 0 even when no pool exists.
  if (item == nullptr) return 0;
  return dl_public_code(sd_pool_free(pool, item));
}

}  // namespace

int dm_list2_pool_create() { return pool_create(&g_list2_pool); }
int dm_list2_pool_destroy() { return pool_destroy(&g_list2_pool); }
int dm_list2_item_free(void* item) { return item_free(g_list2_pool, item); }
int dm_list3_pool_create() { return pool_create(&g_list3_pool); }
int dm_list3_pool_destroy() { return pool_destroy(&g_list3_pool); }
int dm_list3_item_free(void* item) { return item_free(g_list3_pool, item); }
