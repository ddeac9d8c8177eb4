#include "download/download_engine.h"

#include "download/download_manager.h"
#include "download/download_pipe.h"
#include "download/head_buffer_pool.h"
#include "download/manager_callbacks.h"
#include "download/pipe_pool.h"

// The table comes first and the settings second: the manager copies
// settings when it is made. The pools of pipes and response buffers come
// last and go after the manager.
int download_engine_init() {
  dm_register_callbacks();
  download_manager_defaults();
  int rc = download_manager_init();
  if (rc == 0) rc = head_buffer_pool_create();
  if (rc == 0) rc = pipe_pool_create();
  if (rc != 0) download_engine_uninit();
  return rc;
}

// Runs before the socket layer goes down, once the network thread runs no
// more completions. Owners close their pipes before the layer stops; a
// pipe one left open is closed here, so that its socket does not outlive
// the stop.
int download_engine_uninit() {
  pipe_close_all_live();
  // A failure while taking the manager down changes nothing for the stop.
  download_manager_uninit();
  dm_clear_defaults();
  dm_callbacks_clear();
  pipe_pool_destroy();
  head_buffer_pool_destroy();
  return 0;
}
