/*
 * Builds and takes down the process's one manager from a block of default settings, both held in
 * file-level state. The defaults have to be written before download_manager_init, which copies
 * five of them, so a later change to the block does not reach a manager already made. Teardown
 * empties the lists whose items come from pools before it destroys those pools, and frees the
 * manager, which contains the lists, last.
 */
#include "download/download_manager.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/manager_item_pools.h"
#include "net/slab_allocator.h"

namespace {

// The defaults in position order.
constexpr uint32_t kDefaults[kDownloadSettingCount] = {
    // 0-12
    15, 15, 15, 5, 3, 15, 15, 15, 3, 100, 60, 2000, 2048,
    // 13-25
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 26-38
    4, 10, 3, 10, 10240, 40960, 3, 20000, 2, 60, 90, 4096, 5,
    // 39-51
    25, 25, 50, 0x200000, 20, 60000, 4, 128, 5, 15, 2, 10, 0,
    // 52-60
    8, 20000, 30720, 10240, 400, 20, 0, 180, 3,
};

DownloadSettings g_settings;
DownloadManager* g_manager = nullptr;
// Set to 0 with each new manager; nothing reads it.
uint32_t g_manager_word = 0;

void lower_to_third(uint32_t* value, uint32_t base) {
  uint32_t quotient = base / 3;
  if (*value >= quotient) *value = quotient;
}

// Gives each item of the list back with `item_free` and unlinks its node;
// goes on after a failure and returns the first code.
int drain(LinkedList* list, int (*item_free)(void*)) {
  int first = 0;
  while (list_size(list) > 0) {
    ListNode* node = list_first(list);
    int rc = item_free(node->data);
    if (first == 0) first = rc;
    // The node goes even when its item could not be freed; otherwise the loop would meet the same
    // node again.
    rc = list_erase(list, node);
    if (first == 0) first = rc;
    if (rc != 0) break;  // the node cannot leave the list
  }
  return first;
}

}  // namespace

void download_manager_defaults() {
  memcpy(g_settings.values, kDefaults, sizeof(kDefaults));
  dm_apply_derivations(&g_settings);
}

// The built-in defaults pass through unchanged: position 38 holds 5 and both its bases 15, so the
// quotient is 5 each time, and position 48 holds 15, below 128 / 3 = 42. A base under 3 would
// lower its target to 0.
void dm_apply_derivations(DownloadSettings* settings) {
  uint32_t* v = settings->values;
  lower_to_third(&v[kSettingDerived38], v[kSettingDerivedBase0]);
  lower_to_third(&v[kSettingDerived38], v[kSettingDerivedBase5]);
  lower_to_third(&v[kSettingManagerCopy2], v[kSettingManagerCopy0]);
}

void dm_clear_defaults() { memset(&g_settings, 0, sizeof(g_settings)); }

int download_manager_init() {
  void* block = nullptr;
  int rc = sd_malloc(sizeof(DownloadManager), &block);
  if (rc != 0 || block == nullptr) return dl_public_code(rc != 0 ? rc : DL_ERR_NO_MEMORY);
  DownloadManager* manager = static_cast<DownloadManager*>(block);
  memset(manager, 0, sizeof(*manager));
  // Published before the pools are made, so that download_manager_uninit can find it after a pool
  // fails.
  g_manager = manager;
  g_manager_word = 0;
  list_init(&manager->first_list);
  list_init(&manager->second_list);
  list_init(&manager->third_list);
  const uint32_t* v = g_settings.values;
  manager->copy_46 = v[kSettingManagerCopy0];
  manager->copy_47 = v[kSettingManagerCopy1];
  manager->copy_48 = v[kSettingManagerCopy2];
  manager->copy_50 = v[kSettingManagerCopy5];
  manager->copy_51 = v[kSettingManagerCopy18];
  rc = dm_list2_pool_create();
  if (rc == 0) rc = dm_list3_pool_create();
  return dl_public_code(rc);
}

int download_manager_uninit() {
  if (g_manager == nullptr) return 0;
  int first = drain(&g_manager->second_list, dm_list2_item_free);
  int rc = drain(&g_manager->third_list, dm_list3_item_free);
  if (first == 0) first = rc;
  rc = dm_list2_pool_destroy();
  if (first == 0) first = rc;
  rc = dm_list3_pool_destroy();
  if (first == 0) first = rc;
  sd_free(g_manager);
  g_manager = nullptr;
  return dl_public_code(first);
}

DownloadManager* download_manager() { return g_manager; }

DownloadSettings* download_settings() { return &g_settings; }
