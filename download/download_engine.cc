#include "download/download_engine.h"

#include "download/download_manager.h"
#include "download/manager_callbacks.h"

// The table comes first and the settings second: the manager copies
// settings when it is made.
int download_engine_init() {
  dm_register_callbacks();
  download_manager_defaults();
  int rc = download_manager_init();
  if (rc != 0) download_engine_uninit();
  return rc;
}

int download_engine_uninit() {
  // A failure while taking the manager down changes nothing for the stop.
  download_manager_uninit();
  dm_clear_defaults();
  dm_callbacks_clear();
  return 0;
}
