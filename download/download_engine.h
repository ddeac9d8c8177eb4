// The download engine's set-up and tear-down, which the network thread
// runs when it starts and stops. Each returns 0 or the allocator's code.
#ifndef ZELANI_DOWNLOAD_DOWNLOAD_ENGINE_H_
#define ZELANI_DOWNLOAD_DOWNLOAD_ENGINE_H_

int config_init();
int range_pools_init();
int download_engine_init();
int download_engine_uninit();
int range_pools_uninit();
int config_uninit();

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_ENGINE_H_
