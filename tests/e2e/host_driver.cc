// A host process for the end-to-end tests: it loads libzelani.so with
// dlopen (it links nothing of the library, so the process holds one copy
// of the schema, the library's), reads one command a line on standard
// input and writes every callback as one JSON line on standard output.
// Every OnCommandEvent is queued on the network thread and handed back
// once with HandlePbMsg on the main thread, as a host must.
//
//   e2e_host_driver LIBRARY
//
// Commands, fields separated by tabs, \N for a null text:
//   info USER TEXT1 TEXT2 TEXT3 NUMBER TEXT4   SetZelaniInfo with the driver's host
//   info_null_host USER TEXT1 TEXT2 TEXT3 NUMBER TEXT4
//   info_silent USER TEXT1 ...                 a host whose slots do nothing at all
//   call CALL_TYPE CALL_PARAM CALLBACK COOKIE1 COOKIE2
//   prepare                                    PrepareData
//   hand_back EVENT ID                         HandlePbMsg with a null object
//   sync TAG                                   hands back what is queued, then {"slot":"sync","tag":TAG}
//   reload                                     dlclose, dlopen again and look the exports up anew, then
//                                              {"slot":"reload","same":B}: B, the same JsonCall as before
//   quit                                       returns from main (so does the end of the input)
//
// Lines: {"slot":"OnCommandEvent","event":0,"id":0,"object":true}, null for
// a null object; {"slot":"OnJsonResult","cookie1":..,"cookie2":..,
// "callback":..,"json":..}; {"slot":"OnNotice","json":..};
// {"slot":"OnUnreadTotal","total":..}; {"slot":"OnExtensionSignal"};
// {"slot":"OnOwnFaceChanged","face":..}; {"slot":"OnMessageAlert","type":..,
// "id":..,"face":..,"title":..,"content":..}; {"slot":"Reserved"}; and
// {"slot":"error","what":..} for a command the driver cannot read.
#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "zelani/host.h"

namespace {

using SetZelaniInfoFn = void (*)(int, const char*, const char*, const char*, int, const char*, HostCallback*);
using JsonCallFn = void (*)(const char*, const char*, const char*, int, int);
using HandlePbMsgFn = void (*)(int, int, void*);
using PrepareDataFn = void (*)();

struct Exports {
  const char* path = nullptr;
  void* library = nullptr;
  SetZelaniInfoFn set_info = nullptr;
  JsonCallFn json_call = nullptr;
  HandlePbMsgFn handle = nullptr;
  PrepareDataFn prepare = nullptr;
};

// Opens the library and looks the four exports up; false, with a text on
// standard error, when that fails.
bool Load(Exports* exports) {
  exports->library = dlopen(exports->path, RTLD_NOW | RTLD_LOCAL);
  if (!exports->library) {
    fprintf(stderr, "e2e_host_driver: %s\n", dlerror());
    return false;
  }
  exports->set_info = reinterpret_cast<SetZelaniInfoFn>(dlsym(exports->library, "SetZelaniInfo"));
  exports->json_call = reinterpret_cast<JsonCallFn>(dlsym(exports->library, "JsonCall"));
  exports->handle = reinterpret_cast<HandlePbMsgFn>(dlsym(exports->library, "HandlePbMsg"));
  exports->prepare = reinterpret_cast<PrepareDataFn>(dlsym(exports->library, "PrepareData"));
  if (!exports->set_info || !exports->json_call || !exports->handle || !exports->prepare) {
    fprintf(stderr, "e2e_host_driver: %s lacks an export\n", exports->path);
    return false;
  }
  return true;
}

std::mutex g_out_mu;

void AppendQuoted(std::string* out, const char* text) {
  if (!text) {
    *out += "null";
    return;
  }
  *out += '"';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    switch (*p) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (*p < 0x20) {
          char escaped[8];
          snprintf(escaped, sizeof(escaped), "\\u%04x", *p);
          *out += escaped;
        } else {
          *out += static_cast<char>(*p);
        }
    }
  }
  *out += '"';
}

// One output line, built from members in order; written when it goes out
// of scope unless taken with Done().
class Line {
 public:
  explicit Line(const char* slot) { text_ = "{\"slot\":"; AppendQuoted(&text_, slot); }
  static Line Build(const char* slot) {
    Line line(slot);
    line.taken_ = true;
    return line;
  }
  std::string Done() { return text_ + "}\n"; }
  Line& Text(const char* name, const char* value) {
    Name(name);
    AppendQuoted(&text_, value);
    return *this;
  }
  Line& Int(const char* name, long long value) {
    Name(name);
    text_ += std::to_string(value);
    return *this;
  }
  Line& Raw(const char* name, const char* value) {
    Name(name);
    text_ += value;
    return *this;
  }
  ~Line() {
    if (taken_) return;
    text_ += "}\n";
    std::lock_guard<std::mutex> lock(g_out_mu);
    fwrite(text_.data(), 1, text_.size(), stdout);
    fflush(stdout);
  }

 private:
  void Name(const char* name) {
    text_ += ',';
    AppendQuoted(&text_, name);
    text_ += ':';
  }
  std::string text_;
  bool taken_ = false;
};

struct Event {
  int event;
  int id;
  MsgWrap* object;
};

// Events from the network thread, handed back on the main thread.
class EventQueue {
 public:
  EventQueue() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  int fd() const { return fd_; }
  void Push(const Event& e) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(e);
    }
    uint64_t one = 1;
    ssize_t n = write(fd_, &one, sizeof(one));
    (void)n;
  }
  std::vector<Event> Take() {
    uint64_t count;
    ssize_t n = read(fd_, &count, sizeof(count));
    (void)n;
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Event> out;
    out.swap(events_);
    return out;
  }

 private:
  int fd_;
  std::mutex mu_;
  std::vector<Event> events_;
};

// The network thread may report until the library stops at process end,
// after main has returned: the host objects and the queue they fill are
// never deleted, and what is queued then stays reachable.
EventQueue* const g_queue = new EventQueue;

class DriverHost : public HostCallback {
 public:
  void OnUnreadTotal(int total) override { Line("OnUnreadTotal").Int("total", total); }
  void Reserved() override { Line("Reserved"); }
  void OnExtensionSignal() override { Line("OnExtensionSignal"); }
  // The line goes out before the event is queued, both under the output
  // lock, so that a sync seen after the line finds the event queued.
  void OnCommandEvent(int event, int id, MsgWrap* object) override {
    std::string line = Line::Build("OnCommandEvent").Int("event", event).Int("id", id).Raw("object", object ? "true" : "null").Done();
    std::lock_guard<std::mutex> lock(g_out_mu);
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
    g_queue->Push({event, id, object});
  }
  void OnJsonResult(int cookie1, int cookie2, const char* callback, const char* json) override {
    Line("OnJsonResult").Int("cookie1", cookie1).Int("cookie2", cookie2).Text("callback", callback).Text("json", json);
  }
  void OnNotice(const char* json) override { Line("OnNotice").Text("json", json); }
  void OnOwnFaceChanged(const char* face) override { Line("OnOwnFaceChanged").Text("face", face); }
  void OnMessageAlert(int type, const char* id, const char* face, const char* title, const char* content) override {
    Line("OnMessageAlert").Int("type", type).Text("id", id).Text("face", face).Text("title", title).Text("content", content);
  }
};

// A careless host: every slot returns at once, nothing is handed back.
class SilentHost : public HostCallback {
 public:
  void OnUnreadTotal(int) override {}
  void Reserved() override {}
  void OnExtensionSignal() override {}
  void OnCommandEvent(int, int, MsgWrap*) override {}
  void OnJsonResult(int, int, const char*, const char*) override {}
  void OnNotice(const char*) override {}
  void OnOwnFaceChanged(const char*) override {}
  void OnMessageAlert(int, const char*, const char*, const char*, const char*) override {}
};

DriverHost* const g_host = new DriverHost;
SilentHost* const g_silent = new SilentHost;

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

const char* Text(const std::string& field) { return field == "\\N" ? nullptr : field.c_str(); }

void HandBack(const Exports& exports) {
  { std::lock_guard<std::mutex> lock(g_out_mu); }
  for (const Event& e : g_queue->Take()) exports.handle(e.event, e.id, e.object);
}

// False for quit, or when the library could not be loaded again.
bool Run(Exports& exports, const std::string& line) {
  const std::vector<std::string> f = Split(line);
  const std::string& op = f[0];
  if (op == "quit") return false;
  if ((op == "info" || op == "info_null_host" || op == "info_silent") && f.size() == 7) {
    HostCallback* target = op == "info" ? static_cast<HostCallback*>(g_host)
                           : op == "info_silent" ? static_cast<HostCallback*>(g_silent)
                                                 : nullptr;
    exports.set_info(atoi(f[1].c_str()), Text(f[2]), Text(f[3]), Text(f[4]), atoi(f[5].c_str()), Text(f[6]),
                     target);
  } else if (op == "call" && f.size() == 6) {
    exports.json_call(Text(f[1]), Text(f[2]), Text(f[3]), atoi(f[4].c_str()), atoi(f[5].c_str()));
  } else if (op == "prepare" && f.size() == 1) {
    exports.prepare();
  } else if (op == "hand_back" && f.size() == 3) {
    exports.handle(atoi(f[1].c_str()), atoi(f[2].c_str()), nullptr);
  } else if (op == "reload" && f.size() == 1) {
    const JsonCallFn before = exports.json_call;
    dlclose(exports.library);
    if (!Load(&exports)) return false;
    Line("reload").Raw("same", exports.json_call == before ? "true" : "false");
  } else if (op == "sync" && f.size() == 2) {
    HandBack(exports);
    Line("sync").Text("tag", f[1].c_str());
  } else if (!line.empty()) {
    Line("error").Text("what", line.c_str());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  Exports exports;
  exports.path = argv[1];
  if (!Load(&exports)) return 2;
  std::string pending;
  bool running = true;
  while (running) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_queue->fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) HandBack(exports);
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while (running && (end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Events that came before the command go back before it, in order.
      HandBack(exports);
      running = Run(exports, line);
    }
  }
  // What is still queued goes back, so that nothing the library handed
  // over stays with the host; the library stays loaded, and its singletons
  // go at process end, after main.
  HandBack(exports);
  return 0;
}
