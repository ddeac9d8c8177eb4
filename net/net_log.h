// The network layer's log hook. The layer cannot reach the library's
// logger, so it hands its diagnostic lines to a sink that the layer above
// installs; without one the lines are dropped.
#ifndef ZELANI_NET_NET_LOG_H_
#define ZELANI_NET_NET_LOG_H_

typedef void (*NetLogSink)(const char* line);

// Null drops every line.
void net_set_log_sink(NetLogSink sink);
// Formats with sd_vsnprintf (at most 511 bytes) and hands the line to the
// sink.
void net_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The layer's log entry of the download engine: does nothing.
int sd_log_stub(...);

#endif  // ZELANI_NET_NET_LOG_H_
