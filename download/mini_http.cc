/*
 * Links a pipe to the MiniHttp object registered under its handle, and calls that object's
 * callback for body pieces, sent reports and response heads. mini_http_get_body marks a piece as
 * in flight, and mini_http_report_sent then counts its bytes and clears the mark, so the two are
 * called in turn. Each of these calls looks the object up again, which finds nothing while
 * g_enabled is 0.
 */
#include "download/mini_http.h"

#include <string.h>

#include "download/download_pipe.h"
#include "net/rb_tree_map.h"
#include "net/sd_thread.h"

namespace {

RbTreeMap g_registry;
bool g_registry_made = false;
uint32_t g_enabled = 0;
MiniHttpResponseInfo g_info;

// Compares instead of subtracting, because a difference of two pointer-sized values may not fit an
// int.
int compare_handles(const void* a, const void* b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a);
  uintptr_t y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

RbTreeMap* registry() {
  // The map is set up on first use, by whichever registry call comes first.
  if (!g_registry_made) {
    map_init_locked(&g_registry, compare_handles);
    g_registry_made = true;
  }
  return &g_registry;
}

void copy_text(char* out, uint32_t size, const char* text, uint32_t length) {
  if (text == nullptr) return;
  // At most 63 bytes are copied, whatever the field holds: a 200-byte cookie is cut to 63 in its
  // 256-byte field, and an encoding to 35 in its 36-byte one. A null text leaves the field as the
  // caller cleared it.
  if (length > 63) length = 63;
  if (length >= size) length = size - 1;
  memcpy(out, text, length);
  out[length] = '\0';
}

int call(MiniHttp* object, DownloadPipe* pipe, HttpCallBackParam* param) {
  param->handle = pipe->mini_http;
  param->user_value = object->user_value;
  return object->callback == nullptr ? 0 : object->callback(param);
}

}  // namespace

int mini_http_register(uintptr_t handle, MiniHttp* object) {
  return map_insert_pair(registry(), reinterpret_cast<void*>(handle), object);
}

int mini_http_unregister(uintptr_t handle) {
  RbNode* node = nullptr;
  map_find_node_locked(registry(), reinterpret_cast<void*>(handle), &node);
  if (node == nullptr || node == map_end(registry())) return 1324;
  return map_erase_pair(registry(), node);
}

void mini_http_enable(uint32_t enabled) { g_enabled = enabled; }

MiniHttp* mini_http_find(uintptr_t handle) {
  if (g_enabled == 0) return nullptr;
  void* value = nullptr;
  if (map_find_locked(registry(), reinterpret_cast<void*>(handle), &value) != 0) return nullptr;
  return static_cast<MiniHttp*>(value);
}

int mini_http_get_body(DownloadPipe* pipe, char** piece, uint32_t* length) {
  MiniHttp* object = mini_http_find(pipe->mini_http);
  if (object == nullptr) return -1;
  *piece = nullptr;
  *length = 0;
  if (object->body_length == 0) return 0;
  int rc = 0;
  // The ready piece is given only before any byte counts as sent and with no piece in flight;
  // later pieces come from the callback.
  if (object->sent == 0 && object->first_piece_length != 0 && object->piece_in_flight == nullptr &&
      object->first_piece != nullptr) {
    *piece = object->first_piece;
    *length = object->first_piece_length;
  } else {
    HttpCallBackParam param = {};
    param.operation = MINI_HTTP_GIVE_BODY;
    param.piece_out = piece;
    param.length_out = length;
    rc = call(object, pipe, &param);
  }
  object->piece_in_flight = *piece;
  object->piece_pending = 1;
  return rc;
}

int mini_http_report_sent(DownloadPipe* pipe, uint32_t bytes, uint32_t* done) {
  MiniHttp* object = mini_http_find(pipe->mini_http);
  if (object == nullptr) return -1;
  // With no piece handed out there is nothing to report, and *done is left as it was.
  if (object->piece_pending == 0) return 0;
  // The first report waits a moment, as the object's peer expects.
  if (object->sent == 0) sd_sleep(1);
  // Added before the test for the end: with a body of 1000 and 600 sent, a report of 400 sets
  // *done to 1.
  object->sent += bytes;
  *done = object->sent >= object->body_length ? 1 : 0;
  HttpCallBackParam param = {};
  param.operation = MINI_HTTP_BODY_SENT;
  param.piece_sent = object->piece_in_flight;
  param.bytes_sent = bytes;
  int rc = call(object, pipe, &param);
  object->piece_in_flight = nullptr;
  object->piece_pending = 0;
  return rc;
}

// The result points to the shared record, so it holds only until the next call.
MiniHttpResponseInfo* mini_http_fill_response_info(const ResponseHead* head) {
  memset(&g_info, 0, sizeof(g_info));
  g_info.status = head->status;
  // A content length wins over the total from a range; with neither, the length stays 0.
  if (head->has_content_length) {
    g_info.length = head->content_length;
  } else if (head->has_range_total) {
    g_info.length = head->range_total;
  }
  copy_text(g_info.last_modified, sizeof(g_info.last_modified), head->last_modified,
            head->last_modified_length);
  copy_text(g_info.cookie, sizeof(g_info.cookie), head->cookie, head->cookie_length);
  copy_text(g_info.content_encoding, sizeof(g_info.content_encoding), head->content_encoding,
            head->content_encoding_length);
  return &g_info;
}

int mini_http_report_head(DownloadPipe* pipe, const ResponseHead* head, int code) {
  MiniHttp* object = mini_http_find(pipe->mini_http);
  if (object == nullptr) return -1;
  MiniHttpResponseInfo* info = mini_http_fill_response_info(head);
  if (code != 200 && code != 206) info->status = static_cast<uint32_t>(code);
  HttpCallBackParam param = {};
  param.operation = MINI_HTTP_HEAD;
  param.info = info;
  return call(object, pipe, &param);
}
