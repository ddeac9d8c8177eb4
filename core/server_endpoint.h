// Where the message server is: section "Server" of "cfg.ini" beside the
// host executable, keys "host" and "port".
#ifndef ZELANI_CORE_SERVER_ENDPOINT_H_
#define ZELANI_CORE_SERVER_ENDPOINT_H_

#include <stdint.h>

#include <string>

constexpr char kDefaultServerHost[] = "127.0.0.1";
constexpr uint16_t kDefaultServerPort = 8080;

struct ServerEndpoint {
  std::string host;
  uint16_t port;
};

// A missing file, key or empty host gives the default; a port outside 1
// to 65535 gives 8080.
ServerEndpoint ReadServerEndpoint(const std::string& ini_path);

#endif  // ZELANI_CORE_SERVER_ENDPOINT_H_
