/*
 * Formats a line in a stack buffer for one atomically swapped sink, which must copy any text it
 * keeps because the buffer dies when net_log returns.
 */
#include "net/net_log.h"

#include <stdarg.h>

#include <atomic>

#include "net/sd_format.h"

namespace {

std::atomic<NetLogSink> g_sink{nullptr};

}  // namespace

void net_set_log_sink(NetLogSink sink) { g_sink.store(sink, std::memory_order_release); }

void net_log(const char* format, ...) {
  NetLogSink sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  char line[512];
  va_list values;
  va_start(values, format);
  sd_vsnprintf(line, sizeof(line), format, values);
  va_end(values);
  sink(line);
}

int sd_log_stub(...) { return 0; }
