// Mini-HTTP mode: a registered MiniHttp object drives a pipe. It supplies
// the body of a POST piece by piece and hears of each piece sent and of
// the response head. Objects are found by the pipe's handle in a registry
// guarded by an enable flag; nothing in the library registers one.
#ifndef ZELANI_DOWNLOAD_MINI_HTTP_H_
#define ZELANI_DOWNLOAD_MINI_HTTP_H_

#include <stdint.h>

struct DownloadPipe;
struct ResponseHead;

enum MiniHttpOperation : uintptr_t {
  MINI_HTTP_HEAD = 0,
  MINI_HTTP_GIVE_BODY = 1,
  MINI_HTTP_BODY_SENT = 2,
};

// What a head report carries; one record, overwritten by each report.
struct MiniHttpResponseInfo {
  uint32_t status;
  char last_modified[64];
  char cookie[256];
  char content_encoding[36];
  uint64_t length;
};

// The callback's only argument; every field 0 before each call.
struct HttpCallBackParam {
  uintptr_t handle;
  uintptr_t user_value;
  uintptr_t operation;          // MiniHttpOperation
  MiniHttpResponseInfo* info;   // MINI_HTTP_HEAD
  char** piece_out;             // MINI_HTTP_GIVE_BODY: the next piece
  uint32_t* length_out;         // MINI_HTTP_GIVE_BODY: its length
  const void* piece_sent;       // MINI_HTTP_BODY_SENT
  uintptr_t bytes_sent;         // MINI_HTTP_BODY_SENT
  uintptr_t more[5];
};

// 0 or an error code, which becomes the pipe's.
typedef int (*MiniHttpCallBack)(HttpCallBackParam* param);

struct MiniHttp {
  uint64_t body_length;  // 0 for none
  char* first_piece;     // body bytes ready for the first send, or null
  uint32_t first_piece_length;
  MiniHttpCallBack callback;
  uintptr_t user_value;
  uint64_t sent;
  const void* piece_in_flight;
  uint32_t piece_pending;
};

// The registry. Register and unregister on the network thread; 1274 for a
// handle already there, 1324 for one that is not.
int mini_http_register(uintptr_t handle, MiniHttp* object);
int mini_http_unregister(uintptr_t handle);
void mini_http_enable(uint32_t enabled);

// The object for the handle; null when the registry is disabled or holds
// none.
MiniHttp* mini_http_find(uintptr_t handle);
// The next body piece of the pipe's POST: -1 without an object, else 0 or
// the callback's code.
int mini_http_get_body(DownloadPipe* pipe, char** piece, uint32_t* length);
// Reports a sent piece; *done becomes 1 once the whole body is out. -1
// without an object, else 0 or the callback's code.
int mini_http_report_sent(DownloadPipe* pipe, uint32_t bytes, uint32_t* done);
// Reports a head; a code other than 200 and 206 is given as the status.
int mini_http_report_head(DownloadPipe* pipe, const ResponseHead* head, int code);
MiniHttpResponseInfo* mini_http_fill_response_info(const ResponseHead* head);

#endif  // ZELANI_DOWNLOAD_MINI_HTTP_H_
