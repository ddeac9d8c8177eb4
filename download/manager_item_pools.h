// The item pools of the download manager's second and third lists: 50
// items of 8 bytes each. Nothing takes items from them; the manager's
// tear-down gives items back and destroys the pools.
#ifndef ZELANI_DOWNLOAD_MANAGER_ITEM_POOLS_H_
#define ZELANI_DOWNLOAD_MANAGER_ITEM_POOLS_H_

// Each create makes its pool once (0 when it exists); each destroy drops
// it when it exists (a failure is returned and the pool kept); an item free
// gives an item back, and does nothing for a null item.
int dm_list2_pool_create();
int dm_list2_pool_destroy();
int dm_list2_item_free(void* item);
int dm_list3_pool_create();
int dm_list3_pool_destroy();
int dm_list3_item_free(void* item);

#endif  // ZELANI_DOWNLOAD_MANAGER_ITEM_POOLS_H_
