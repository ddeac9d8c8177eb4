#include "test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace {

const int kStartDeadlineMs = 15000;
const char kEchoModule[] = "/usr/lib/nginx/modules/ngx_http_echo_module.so";

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

pid_t spawn(const std::vector<std::string>& args, int stdout_fd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void stop_child(pid_t* pid, int signal_number) {
  if (*pid <= 0) return;
  kill(*pid, signal_number);
  int status = 0;
  waitpid(*pid, &status, 0);
  *pid = -1;
}

bool child_exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

bool port_accepts(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

// A port that was free a moment ago (nginx cannot listen on port 0).
uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

}  // namespace

TempFolder::TempFolder() {
  char name[] = "/tmp/zl_download_XXXXXX";
  if (mkdtemp(name) != nullptr) path_ = name;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TestFileBody(size_t n) {
  std::string body(n, '\0');
  for (size_t i = 0; i < n; ++i) body[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return body;
}

std::string PeerPython() {
  // Another python3 may come first on PATH; the peer needs the system's.
  return executable("/usr/bin/python3") ? "/usr/bin/python3" : "";
}

std::string FindNginx() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
    if (executable(path)) return path;
  }
  return "";
}

bool NginxInstalled() { return !FindNginx().empty() && access(kEchoModule, R_OK) == 0; }

bool HttpPeer::Start(std::string* error) {
  std::string python = PeerPython();
  if (python.empty()) {
    *error = "/usr/bin/python3 is not installed (scripts/deps.sh installs it)";
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "no pipe";
    return false;
  }
  pid_ = spawn({python, ZL_HTTP_PEER_SCRIPT, "--log", folder_.path() + "/requests.log"}, fds[1]);
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    *error = "cannot start " + python;
    return false;
  }
  // The first line holds the two ports.
  std::string line;
  int64_t deadline = now_ms() + kStartDeadlineMs;
  while (line.find('\n') == std::string::npos && now_ms() < deadline) {
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[64];
    ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  unsigned a = 0;
  unsigned b = 0;
  if (sscanf(line.c_str(), "%u %u", &a, &b) != 2) {
    Stop();
    *error = "the HTTP peer did not give its ports";
    return false;
  }
  port_ = static_cast<uint16_t>(a);
  other_port_ = static_cast<uint16_t>(b);
  return true;
}

void HttpPeer::Stop() { stop_child(&pid_, SIGTERM); }

std::string HttpPeer::Log() const { return ReadWholeFile(folder_.path() + "/requests.log"); }

NginxServer::NginxServer() {
  for (const char* sub : {"/html", "/logs", "/tmp", "/conf"}) {
    mkdir((prefix_.path() + sub).c_str(), 0700);
  }
}

bool NginxServer::WriteFile(const std::string& name, const std::string& content) {
  return write_file(prefix_.path() + "/html/" + name, content);
}

bool NginxServer::TryPort(uint16_t port, std::string* error) {
  const std::string& p = prefix_.path();
  std::string config =
      // A -c config reads no modules-enabled folder: the echo module is
      // loaded here.
      std::string("load_module ") + kEchoModule + ";\n" +
      "daemon off;\nmaster_process off;\n"
      "pid " + p + "/nginx.pid;\n"
      "error_log " + p + "/logs/error.log;\n"
      "events { worker_connections 64; }\n"
      "http {\n"
      "  log_format zl '$http_range $http_cookie $connection_requests';\n"
      "  access_log " + p + "/logs/access.log zl;\n"
      "  client_body_temp_path " + p + "/tmp/body;\n"
      "  proxy_temp_path " + p + "/tmp/proxy;\n"
      "  fastcgi_temp_path " + p + "/tmp/fastcgi;\n"
      "  uwsgi_temp_path " + p + "/tmp/uwsgi;\n"
      "  scgi_temp_path " + p + "/tmp/scgi;\n"
      "  types { text/html html; application/octet-stream bin; }\n"
      "  default_type application/octet-stream;\n"
      "  keepalive_requests 1000;\n"
      "  server {\n"
      "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
      "    root " + p + "/html;\n"
      "    location = /echo-chunks { echo -n hello; echo_flush; echo -n world; }\n"
      "    location = /echo-cookie { echo -n $http_cookie; }\n"
      "    location = /redirect-cookie { add_header Set-Cookie \"n=1\"; return 302 /f1000.bin; }\n"
      "  }\n"
      "}\n";
  if (!write_file(p + "/conf/nginx.conf", config)) {
    *error = "cannot write the nginx config";
    return false;
  }
  pid_ = spawn({FindNginx(), "-p", p + "/", "-c", p + "/conf/nginx.conf", "-e",
                p + "/logs/error.log"},
               -1);
  if (pid_ < 0) {
    *error = "cannot start nginx";
    return false;
  }
  int64_t deadline = now_ms() + kStartDeadlineMs;
  while (now_ms() < deadline) {
    if (port_accepts(port)) {
      port_ = port;
      return true;
    }
    if (child_exited(pid_)) {
      pid_ = -1;
      *error = "nginx stopped: " + ReadWholeFile(p + "/logs/error.log");
      return false;
    }
    usleep(20000);
  }
  Stop();
  *error = "nginx did not accept on its port";
  return false;
}

bool NginxServer::Start(std::string* error) {
  if (!NginxInstalled()) {
    *error = "nginx with its echo module is not installed (scripts/deps.sh installs nginx-light)";
    return false;
  }
  // Another process may take the port between the probe and nginx's bind:
  // try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint16_t port = free_port();
    if (port != 0 && TryPort(port, error)) return true;
  }
  return false;
}

void NginxServer::Stop() { stop_child(&pid_, SIGQUIT); }

std::string NginxServer::AccessLog() const {
  return ReadWholeFile(prefix_.path() + "/logs/access.log");
}

bool NginxServer::WaitForLog(const std::string& text, int deadline_ms) const {
  int64_t deadline = now_ms() + deadline_ms;
  for (;;) {
    if (AccessLog().find(text) != std::string::npos) return true;
    if (now_ms() >= deadline) return false;
    usleep(10000);
  }
}
