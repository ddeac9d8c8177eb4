// zl-test-server: the test message server as a program, for trying the
// library by hand and for scripts/run. With a world (tests/peer/worlds/)
// it answers as that world; without one it accepts any sign-in and answers
// every other command with state true.
//
//   zl-test-server [--world FILE] [--port N] [--seconds N]
//
// Port 8080 (the library's default) unless told otherwise, 0 for any free
// port; it prints the port it listens on, and stops after --seconds (600 by
// default) or at SIGINT or SIGTERM.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "tests/peer/test_server.h"
#include "tests/peer/world.h"

int main(int argc, char** argv) {
  zl_peer::ServerOptions options;
  options.port = 8080;
  long seconds = 600;
  const char* world_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      options.port = static_cast<uint16_t>(strtoul(argv[++i], nullptr, 10));
    } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = strtol(argv[++i], nullptr, 10);
    } else if (strcmp(argv[i], "--world") == 0 && i + 1 < argc) {
      world_path = argv[++i];
    } else {
      fprintf(stderr, "usage: %s [--world FILE] [--port N] [--seconds N]\n", argv[0]);
      return 2;
    }
  }
  if (seconds <= 0 || seconds > 86400) seconds = 600;
  options.lifetime_ms = static_cast<int>(seconds * 1000);

  zl_peer::World world;
  if (world_path) {
    std::string error;
    if (!zl_peer::LoadWorld(world_path, &world, &error)) {
      fprintf(stderr, "zl-test-server: %s\n", error.c_str());
      return 1;
    }
    options.expect_user_id = static_cast<uint32_t>(world.user_id);
  }

  // The server's thread inherits the mask, so the signals reach sigtimedwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  zl_peer::TestServer server(options);
  if (world_path) zl_peer::InstallWorld(world, &server);
  int rc = server.Start();
  if (rc != 0) {
    fprintf(stderr, "zl-test-server: cannot listen on 127.0.0.1:%u: %s\n", options.port, strerror(rc));
    return 1;
  }
  printf("zl-test-server listening on 127.0.0.1:%u\n", server.port());
  fflush(stdout);

  while (server.running()) {
    timespec tick{1, 0};
    if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) break;
  }
  server.Stop();
  printf("zl-test-server: %zu requests, %zu keep-alives, %zu refused\n", server.Requests().size(),
         server.KeepAlives(), server.Errors().size());
  for (const std::string& error : server.Errors()) printf("  refused: %s\n", error.c_str());
  return 0;
}
