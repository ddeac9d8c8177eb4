// The download engine's set-up and tear-down, which the network thread
// runs when it starts (config_init, range_pools_init, download_engine_init)
// and stops (download_engine_uninit, range_pools_uninit, config_uninit).
// Each returns 0 or the failing code; a step that fails leaves nothing of
// itself behind.
#ifndef ZELANI_DOWNLOAD_DOWNLOAD_ENGINE_H_
#define ZELANI_DOWNLOAD_DOWNLOAD_ENGINE_H_

// The settings store: its pool, lock and empty list, loaded from the file
// when enabled. Unloading saves when enabled, then releases the store and
// returns the save's code.
int config_init();
int config_uninit();
// The node pools of the range lists.
int range_pools_init();
int range_pools_uninit();
// The callback table, the settings and the manager; unloading closes the
// pipes still open, always clears all three and returns 0.
int download_engine_init();
int download_engine_uninit();

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_ENGINE_H_
