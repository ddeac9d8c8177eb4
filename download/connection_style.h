// The process-wide connection style of requests. Servers that keep closing
// the connection are often proxies that want "Proxy-Connection": once more
// than 50 closes are counted within one stretch of eleven completed reads,
// requests carry that line, until the count reaches 100.
#ifndef ZELANI_DOWNLOAD_CONNECTION_STYLE_H_
#define ZELANI_DOWNLOAD_CONNECTION_STYLE_H_

#include <stdint.h>

// A server closed a connection.
void http_count_peer_close();
// A read completed.
void http_count_receive();
// 1 while requests carry "Proxy-Connection: Keep-Alive".
uint32_t http_proxy_style();
// Back to the start: every count 0 (for tests).
void http_connection_style_reset();

#endif  // ZELANI_DOWNLOAD_CONNECTION_STYLE_H_
