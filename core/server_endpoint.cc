/*
 * Reads host and port from the ini file; the port is range-checked as an int before narrowing, so
 * 65537 gives 8080, not 1.
 */
#include "core/server_endpoint.h"

#include "platform/os_ini.h"

ServerEndpoint ReadServerEndpoint(const std::string& ini_path) {
  ServerEndpoint endpoint;
  endpoint.host = os_ini_read_string(ini_path, "Server", "host", kDefaultServerHost);
  if (endpoint.host.empty()) endpoint.host = kDefaultServerHost;
  int port = os_ini_read_int(ini_path, "Server", "port", kDefaultServerPort);
  endpoint.port = port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : kDefaultServerPort;
  return endpoint;
}
