/*
 * Passes the pipe's calls on to its owner through the owner's callback table. The pipe_cb_
 * functions each name one slot and hand their arguments to invoke, which looks the table up anew
 * for that call and tests both table and slot before calling. Nothing is cached here, so a changed
 * owner or table takes effect with the next call.
 */
#include "download/pipe_owner.h"

#include "download/download_pipe.h"

namespace {

const ManagerCallbackTable* table_of(const DownloadPipe* pipe) {
  if (pipe == nullptr || pipe->owner == nullptr) return nullptr;
  return pipe->owner->callbacks;
}

// No owner or no slot gives 0 (of the slot's result type), else the slot's
// own result.
template <typename Result, typename... Params, typename... Args>
Result invoke(DownloadPipe* pipe, Result (*ManagerCallbackTable::*slot)(Params...), Args... args) {
  // Params come from the slot's signature and Args from the call, deduced apart, so an argument
  // may convert to the parameter's type instead of having to match it exactly.
  const ManagerCallbackTable* table = table_of(pipe);
  // The 0 given here looks the same to the caller as a slot that ran and returned 0; for
  // get_file_size both read as an unknown size.
  if (table == nullptr || table->*slot == nullptr) return Result{0};
  return (table->*slot)(args...);
}

}  // namespace

int pipe_cb_decode_range(DownloadPipe* pipe, const StoredRange* stored, BlockSpan* out) {
  return invoke(pipe, &ManagerCallbackTable::decode_range, pipe, stored, out);
}

int pipe_cb_encode_range(DownloadPipe* pipe, const BlockSpan* span, StoredRange* out) {
  return invoke(pipe, &ManagerCallbackTable::encode_range, pipe, span, out);
}

uint64_t pipe_cb_get_file_size(DownloadPipe* pipe) {
  return invoke(pipe, &ManagerCallbackTable::get_file_size, pipe);
}

int pipe_cb_report_file_size(DownloadPipe* pipe, uint64_t size) {
  return invoke(pipe, &ManagerCallbackTable::report_file_size, pipe, size);
}

int pipe_cb_get_buffer(DownloadPipe* pipe, void** buffer, uint32_t* size) {
  return invoke(pipe, &ManagerCallbackTable::get_buffer, pipe, buffer, size);
}

int pipe_cb_release_buffer(DownloadPipe* pipe, void** buffer, uint32_t size) {
  return invoke(pipe, &ManagerCallbackTable::release_buffer, pipe, buffer, size);
}

int pipe_cb_put_data(DownloadPipe* pipe, const BlockSpan* span, void** buffer, uint32_t length,
                     uint32_t buffer_size, void* source) {
  return invoke(pipe, &ManagerCallbackTable::put_data, pipe, span, buffer, length, buffer_size,
                source);
}

int pipe_cb_need_range(DownloadPipe* pipe) {
  return invoke(pipe, &ManagerCallbackTable::need_range, pipe);
}

int pipe_cb_query_html_check(DownloadPipe* pipe) {
  return invoke(pipe, &ManagerCallbackTable::query_html_check, pipe);
}

int pipe_cb_head_received(DownloadPipe* pipe, void** buffer, uint32_t length) {
  return invoke(pipe, &ManagerCallbackTable::head_received, pipe, buffer, length);
}

uint32_t pipe_owner_kind(const DownloadPipe* pipe) {
  // A missing owner gets a kind of its own, since 0 could be a real owner's kind.
  if (pipe == nullptr || pipe->owner == nullptr) return kNoOwnerKind;
  return pipe->owner->kind;
}

int dm_cb_stub(void*, void*, void*) { return 0; }
