/*
 * Keeps the single table through which pipes and their owners call each other, and supplies its
 * default entries. dm_register_callbacks stores the defaults through set_slot. Slot 0 hands a
 * block run to a pipe and the two range converters copy fields, while the other defaults with a
 * result pass on what dm_cb_stub returns. The table is static, so its address stays the same from
 * start to stop and only the slots change.
 */
#include "download/manager_callbacks.h"

#include <string.h>

#include "download/download_pipe.h"

namespace {

ManagerCallbackTable g_table;

// Slot 0: a run for a pipe goes to the pipe; any other record gets 0.
int dm_assign_range(void* record, const BlockSpan* span) {
  // The kind is read as the record's first 32-bit word, so a record passed here must begin with
  // one. Without this test, a record of another kind would be used as a DownloadPipe.
  if (record == nullptr || *static_cast<const uint32_t*>(record) != kPipeKind) return 0;
  return pipe_request_range(static_cast<DownloadPipe*>(record), span);
}

// The stored form of a span is the span itself.
int dm_copy_decode(DownloadPipe*, const StoredRange* stored, BlockSpan* out) {
  out->first = stored->first;
  out->count = stored->second;
  return 0;
}

int dm_copy_encode(DownloadPipe*, const BlockSpan* span, StoredRange* out) {
  out->first = span->first;
  out->second = span->count;
  return 0;
}

// The slots that answer 0 all end in the one shared stub.
uint64_t dm_default_file_size(DownloadPipe* pipe) {
  return static_cast<uint64_t>(dm_cb_stub(pipe, nullptr, nullptr));
}
int dm_default_report_size(DownloadPipe* pipe, uint64_t) {
  return dm_cb_stub(pipe, nullptr, nullptr);
}
int dm_default_get_buffer(DownloadPipe* pipe, void** buffer, uint32_t* size) {
  return dm_cb_stub(pipe, buffer, size);
}
int dm_default_release_buffer(DownloadPipe* pipe, void** buffer, uint32_t) {
  return dm_cb_stub(pipe, buffer, nullptr);
}
// Just the buffer and the source reach the stub; the span and both lengths are dropped.
int dm_default_put_data(DownloadPipe* pipe, const BlockSpan*, void** buffer, uint32_t, uint32_t,
                        void* source) {
  return dm_cb_stub(pipe, buffer, source);
}
int dm_default_need_range(DownloadPipe* pipe) { return dm_cb_stub(pipe, nullptr, nullptr); }
int dm_default_html_check(DownloadPipe* pipe) { return dm_cb_stub(pipe, nullptr, nullptr); }
void dm_reserved() {}

// Stores one slot and returns the table.
template <typename Slot>
ManagerCallbackTable* set_slot(Slot ManagerCallbackTable::*slot, Slot fn) {
  // Slot is deduced from both arguments, so a function whose signature differs from the slot's
  // does not compile.
  g_table.*slot = fn;
  return &g_table;
}

}  // namespace

ManagerCallbackTable* dm_register_callbacks() {
  using T = ManagerCallbackTable;
  set_slot(&T::assign_range, &dm_assign_range);
  set_slot(&T::decode_range, &dm_copy_decode);
  set_slot(&T::encode_range, &dm_copy_encode);
  set_slot(&T::get_file_size, &dm_default_file_size);
  set_slot(&T::report_file_size, &dm_default_report_size);
  set_slot(&T::get_buffer, &dm_default_get_buffer);
  set_slot(&T::release_buffer, &dm_default_release_buffer);
  set_slot(&T::put_data, &dm_default_put_data);
  set_slot(&T::reserved_8, &dm_reserved);
  set_slot(&T::need_range, &dm_default_need_range);
  set_slot(&T::query_html_check, &dm_default_html_check);
  return set_slot(&T::reserved_11, &dm_reserved);
}

// A caller that kept the table pointer sees null slots from here on, so it must test a slot before
// calling it.
void dm_callbacks_clear() { memset(&g_table, 0, sizeof(g_table)); }

ManagerCallbackTable* dm_callback_table() { return &g_table; }
