#include "download/download_engine.h"

#include "download/head_buffer_pool.h"

// The engine itself is not built yet; nothing gives it work, so its set-up
// and tear-down have nothing to do.

int config_init() { return 0; }
int range_pools_init() { return 0; }
int download_engine_init() { return head_buffer_pool_create(); }
int download_engine_uninit() { return head_buffer_pool_destroy(); }
int range_pools_uninit() { return 0; }
int config_uninit() { return 0; }
