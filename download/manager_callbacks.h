// The one callback table of the engine, filled with the manager's default
// operations at the start and cleared at the stop. Through it an owner
// reaches a pipe (slot 0) and a pipe reaches its owner.
#ifndef ZELANI_DOWNLOAD_MANAGER_CALLBACKS_H_
#define ZELANI_DOWNLOAD_MANAGER_CALLBACKS_H_

#include "download/pipe_owner.h"

// Fills slots 0 to 11 with the defaults, one setter per slot; slot 12
// stays null. Returns the table.
ManagerCallbackTable* dm_register_callbacks();
// Sets all 13 slots to null.
void dm_callbacks_clear();
// The table (zero before the start and after the stop).
ManagerCallbackTable* dm_callback_table();

#endif  // ZELANI_DOWNLOAD_MANAGER_CALLBACKS_H_
