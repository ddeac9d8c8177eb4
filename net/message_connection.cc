#include "net/message_connection.h"

#include "net/net_errors.h"

// The message connection is not built yet: the list is empty, opening
// fails and no connection id is known.

int conn_list_init() { return 0; }

int conn_list_uninit() { return 0; }

void conn_open_handler(void* block) {
  net_sync_call_finish(&static_cast<ConnOpenCall*>(block)->call, ERR_FAILED);
}

void conn_send_handler(void* block) {
  net_sync_call_finish(&static_cast<ConnSendCall*>(block)->call, ERR_NO_SUCH_CONNECTION);
}

void conn_close_handler(void* block) {
  net_sync_call_finish(&static_cast<ConnCloseCall*>(block)->call, ERR_NO_SUCH_CONNECTION);
}

int conn_forget_handler(ConnectionId, uint32_t) { return ERR_NO_SUCH_CONNECTION; }

uint32_t conn_in_flight_sequence(const MessageConnection*) { return 0; }

int conn_reset(MessageConnection*) { return 0; }
