// The HTTP download connection: fetches runs of 64 KB blocks of one
// resource for its owner over one TCP connection at a time. The owner
// gives runs with pipe_request_range; the pipe connects (retrying), sends
// one request per run, reads the head, applies the status, reads the body
// into buffers the owner lends it and hands each filled buffer back with
// the blocks it covers. It follows redirects, tries other forms of a path
// the server does not find, reuses a kept-alive connection, and closes and
// destroys itself on request once nothing is pending.
//
// Only the network thread touches a pipe: every entry is an owner's call
// or a socket or timer completion.
//
// The owner's rule: an owner, and the resource and source it gives a pipe,
// outlive the pipe until the owner has closed it (pipe_close) or the layer
// has stopped. Any completion may call the owner, and the stop's safety
// net reads the resource and gives a lent buffer back through the owner,
// so an owner freed with its pipe still open is used after it is freed.
#ifndef ZELANI_DOWNLOAD_DOWNLOAD_PIPE_H_
#define ZELANI_DOWNLOAD_DOWNLOAD_PIPE_H_

#include <stdint.h>

#include "download/block_span.h"
#include "download/download_resource.h"
#include "download/pipe_owner.h"
#include "download/range_list.h"
#include "download/response_head.h"
#include "net/net_operation.h"
#include "net/speed_meter.h"

// The kind word of every pipe record.
constexpr uint32_t kPipeKind = 202;
// The socket field when the pipe holds none (0 is a valid descriptor).
constexpr int kPipeNoSocket = -1;
// A whole file: [0, 0xFFFFFFFF] blocks; and the file ranges while the size
// is unknown.
constexpr uint32_t kPipeWholeFileCount = 0xFFFFFFFF;
constexpr uint32_t kPipeUnknownSizeBlocks = 0x7FFFFFFF;
constexpr uint64_t kPipeOpenEnd = ~0ULL;
// Redirects followed for one resource before the pipe gives up.
constexpr uint32_t kPipeRedirectLimit = 10;
// Body bytes that can arrive with a head: a response buffer less its NUL.
constexpr uint32_t kPipeCarryLimit = 1023;

enum PipeState : uint32_t {
  PIPE_IDLE = 0,
  PIPE_CONNECTING = 1,
  PIPE_CONNECTED = 4,
  PIPE_FAILED = 5,
};

enum PipeSubState : int32_t {
  PIPE_SUB_FAILED = -1,
  PIPE_SUB_IDLE = 0,
  PIPE_SUB_RETRY_WAIT = 1,
  PIPE_SUB_CONNECTING = 2,
  PIPE_SUB_CONNECTED = 3,
  PIPE_SUB_SENDING = 4,
  PIPE_SUB_RECEIVING = 5,
  PIPE_SUB_NEXT_REQUEST = 6,
  PIPE_SUB_RANGE_DONE = 7,
  PIPE_SUB_DISCONNECTING = 8,
  PIPE_SUB_RESTART = 9,
};

enum ChunkPhase : uint32_t {
  CHUNK_SIZE_LINE = 0,
  CHUNK_DATA = 1,
  CHUNK_LAST = 2,
};

// The decoder of a chunked body between reads.
struct ChunkState {
  uint32_t state;        // ChunkPhase
  uint32_t chunk_size;
  uint32_t chunk_taken;  // data bytes of the current chunk taken so far
  char line[12];         // the part of a size line read so far
  char hold[8];          // chunk data that did not fit the receive buffer
  uint32_t line_length;
  uint32_t held;
};

// One response's body: the owner's receive buffer for the current range,
// the bytes that came with the head, and the counters.
struct BodyState {
  ChunkState* chunk;  // null unless the response is chunked
  BlockSpan request_run;
  uint64_t expected_body;
  uint64_t body_received;
  void* buffer;  // the owner's, or null
  char* carry;   // a response buffer with the bytes that came with the head
  uint32_t buffer_size;
  uint32_t buffer_bytes;
  uint32_t wanted;
  uint32_t carry_bytes;
  uint32_t end_of_body;
  uint32_t html_checked;
};

struct DownloadPipe {
  uint32_t kind;           // kPipeKind
  uint32_t connect_tick;   // when the current connection was made; 0 for none
  uint32_t speed;          // kept by the creator or owner; sets the buffer wait
  uint32_t range_word;     // cleared when a response refuses ranges
  uint32_t state;          // PipeState
  RangeList file_ranges;
  RangeList request_ranges;
  StoredRange current_range;
  uint32_t buffer_wait_mark;
  uint32_t activity_tick;
  void* source;            // handed back with every delivery
  PipeOwner* owner;        // null for none
  uintptr_t mini_http;     // 0, or the handle of the MiniHttp that drives the pipe
  uint32_t keep_owner;
  ResponseHead head;
  BodyState body;
  SpeedMeter speed_meter;
  DownloadResource* resource;
  uint64_t total_received;
  uint64_t request_end;    // kPipeOpenEnd for an open-ended request
  int32_t sub_state;       // PipeSubState
  uint32_t path_variant;   // 0 none tried, 1 to 8, 9 none left
  char* request;           // the last request built, or the prepared one
  int socket;              // kPipeNoSocket for none
  uint32_t retry_count;
  uint32_t retry_limit;
  OperationId retry_timer;
  OperationId wait_timer;
  uint32_t request_capacity;
  uint32_t request_length;
  uint32_t request_head_length;  // bytes of the last send that are no POST body
  OperationId recheck_timer;
  int32_t error;
  uint32_t range_requested;
  uint32_t waiting_for_buffer;
  uint32_t closing;
  uint32_t head_parsed;
  uint32_t follow_redirect;
  uint32_t connected;
  uint32_t recheck_pending;
  uint32_t next_variant;
  uint32_t prepared_request;
  // Reconnects after a reused connection ended before the head, and
  // redirects followed; each bounded.
  uint32_t connection_requests;  // requests sent on the current connection
  uint32_t stale_retries;
  uint32_t redirects;
};

// Public operations (the owner's).

// Asks for a run of blocks. 9219 not a pipe, 9225 closing, 9228 an empty
// run, 9226 a failed pipe; else 0 or pipe_connect's code.
int pipe_request_range(DownloadPipe* pipe, const BlockSpan* span);
// Opens the connection for the target URL. 9219, 9225, 9227 at the wrong
// time; else 0 once under way, or the code the pipe failed with.
int pipe_connect(DownloadPipe* pipe);
// Ends the pipe; it destroys itself once nothing is pending. 9219; 9227
// while it is disconnecting (destruction goes on); else 0. The record must
// not be touched after this call.
int pipe_close(DownloadPipe* pipe);
// pipe_clear, then back to the pool; 9219 for a null pipe.
int pipe_destroy(DownloadPipe* pipe);
// Releases lists, buffers, the request text and any socket left, then
// zeroes the record (the socket field becomes kPipeNoSocket).
int pipe_clear(DownloadPipe* pipe);
// For the stop, once the network thread runs no more completions: closes
// and frees every pipe still taken, with a log line for each. The
// limiter's requests of a pipe's socket are dropped without a callback; a
// socket with operations on the poller or name lookups in flight is left
// open, for the poller and the socket layer close those at their own
// stop; any other socket is closed here. Each is closed once. The log
// line reads the resource, and a receive buffer goes back through the
// owner (see the owner's rule above). Returns how many there were.
uint32_t pipe_close_all_live();
DownloadPipe* pipe_set_owner(DownloadPipe* pipe, PipeOwner* owner);

// The pipe's own steps.
int pipe_fail(DownloadPipe* pipe, int code);
int pipe_disconnect(DownloadPipe* pipe);
int pipe_reconnect(DownloadPipe* pipe);
int pipe_next_step(DownloadPipe* pipe);
int pipe_restart_or_fail(DownloadPipe* pipe);
UrlRecord* pipe_target_url(DownloadPipe* pipe);
uint64_t pipe_known_file_size(DownloadPipe* pipe);
// The millisecond tick that the pipe's activity and connect times hold.
uint32_t pipe_now_ms();

// Socket completions, the pipe as user data.
// What every socket completion settles first: false when the completion
// ends here with *rc: no pipe (DL_ERR_NOT_A_PIPE), a pipe being
// disconnected, which goes on disconnecting (0), or one not in the
// sub-state `expected` (DL_ERR_PIPE_STATE).
bool pipe_completion_goes_on(DownloadPipe* pipe, int32_t expected, int* rc);
int pipe_on_connect(int result, uint32_t pending, void* user);
int pipe_on_sent(int result, uint32_t pending, void* buffer, uint32_t done, void* user);
int pipe_on_recv_some(int result, uint32_t pending, void* buffer, uint32_t done, void* user);
int pipe_on_recv_exact(int result, uint32_t pending, void* buffer, uint32_t done, void* user);
// Timer completions, the pipe as context.
int pipe_on_retry_timer(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);
int pipe_on_wait_timer(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);
int pipe_on_recheck_timer(OpTarget* target, int result, int remaining, uint32_t ms,
                          OperationId id);

// A socket call of the pipe: plain in mini-HTTP mode, else through the
// limiter.
int pipe_sock_recv_some(DownloadPipe* pipe, void* buffer, uint32_t length);
int pipe_sock_recv_exact(DownloadPipe* pipe, void* buffer, uint32_t length);
int pipe_sock_send(DownloadPipe* pipe, const void* data, uint32_t length);

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_PIPE_H_
