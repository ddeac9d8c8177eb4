/*
 * Two counters feed one flag: a close recomputes it, and every eleventh read restarts the close
 * count.
 */
#include "download/connection_style.h"

namespace {

// Network thread only, like every pipe.
uint32_t g_peer_closes = 0;
uint32_t g_receives = 0;
uint32_t g_proxy_style = 0;

}  // namespace

void http_count_peer_close() {
  ++g_peer_closes;
  g_proxy_style = g_peer_closes > 50 && g_peer_closes < 100 ? 1 : 0;
}

void http_count_receive() {
  ++g_receives;
  if (g_receives > 10) {
    g_receives = 0;
    // Restarting at 50 keeps the style on, as the next close counts 51.
    g_peer_closes = g_proxy_style ? 50 : 0;
  }
}

uint32_t http_proxy_style() { return g_proxy_style; }

void http_connection_style_reset() {
  g_peer_closes = 0;
  g_receives = 0;
  g_proxy_style = 0;
}
