// host_demo: a small host of libzelani.so, as a chat application would
// write one. It loads the library with dlopen, gives it a callback object
// with the eight slots of zelani/host.h, and then, each step with its own
// deadline:
//   1. signs in with a cookie,
//   2. runs PrepareData and waits for the first download (own profile,
//      friend groups, friends, round tables, recent contacts),
//   3. sends a chat and receives the reply the server pushes,
//   4. searches the friends by the initials of a name's pinyin.
// Every result and notice is printed on its own line.
//
//   host_demo LIBRARY USER_ID COOKIE
//
// The library finds its server in cfg.ini beside this executable
// ([Server] host, port) and writes its log, OrvoChat.log, there too.
//
// One rule shapes the program: OnCommandEvent runs on the library's
// network thread, where no export may be called. The host queues each
// event and hands it back once, with HandlePbMsg, on its own thread; the
// results and notices of that event arrive inside that call.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zelani/host.h"

namespace {

// The four exports, found with dlsym.
struct Library {
  void (*SetZelaniInfo)(int, const char*, const char*, const char*, int, const char*, HostCallback*) = nullptr;
  void (*JsonCall)(const char*, const char*, const char*, int, int) = nullptr;
  void (*HandlePbMsg)(int, int, void*) = nullptr;
  void (*PrepareData)() = nullptr;

  bool Load(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      fprintf(stderr, "host_demo: %s\n", dlerror());
      return false;
    }
    SetZelaniInfo = reinterpret_cast<decltype(SetZelaniInfo)>(dlsym(handle, "SetZelaniInfo"));
    JsonCall = reinterpret_cast<decltype(JsonCall)>(dlsym(handle, "JsonCall"));
    HandlePbMsg = reinterpret_cast<decltype(HandlePbMsg)>(dlsym(handle, "HandlePbMsg"));
    PrepareData = reinterpret_cast<decltype(PrepareData)>(dlsym(handle, "PrepareData"));
    if (!SetZelaniInfo || !JsonCall || !HandlePbMsg || !PrepareData) {
      fprintf(stderr, "host_demo: %s does not export the four host functions\n", path);
      return false;
    }
    return true;
  }
};

struct Event {
  int event;
  int id;
  MsgWrap* object;
};

std::string Trimmed(const char* text) {
  std::string s = text ? text : "(null)";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class DemoHost : public HostCallback {
 public:
  // Network thread: queue only.
  void OnCommandEvent(int event, int id, MsgWrap* object) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back({event, id, object});
    cv_.notify_one();
  }

  // Everything below runs on the main thread, inside an export.
  void OnJsonResult(int cookie1, int cookie2, const char* callback, const char* json) override {
    printf("[result] cookies %d/%d callback \"%s\": %s\n", cookie1, cookie2, callback ? callback : "",
           Trimmed(json).c_str());
    results_[callback ? callback : ""] = json ? json : "";
  }
  void OnNotice(const char* json) override {
    printf("[notice] %s\n", Trimmed(json).c_str());
    ++notices_;
  }
  void OnMessageAlert(int type, const char* id, const char* face, const char* title, const char* content) override {
    printf("[alert] type %d from \"%s\" (%s): %s (face %s)\n", type, id ? id : "", Trimmed(title).c_str(),
           Trimmed(content).c_str(), face ? face : "");
    ++alerts_;
  }
  void OnUnreadTotal(int total) override { printf("[unread] %d\n", total); }
  void OnOwnFaceChanged(const char* face) override { printf("[own face] %s\n", face ? face : ""); }
  void OnExtensionSignal() override { printf("[extension signal]\n"); }
  void Reserved() override {}

  bool HasResult(const std::string& callback) const { return results_.count(callback) != 0; }
  const std::string& Result(const std::string& callback) { return results_[callback]; }
  int notices() const { return notices_; }
  int alerts() const { return alerts_; }

  // Hands every queued event back on this thread until `done` holds or
  // the deadline passes.
  bool WaitUntil(const Library& lib, const char* what, const std::function<bool()>& done, int seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      std::deque<Event> ready;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_until(lock, deadline, [this] { return !events_.empty(); })) {
          fprintf(stderr, "host_demo: no %s within %d s\n", what, seconds);
          return false;
        }
        ready.swap(events_);
      }
      for (const Event& e : ready) lib.HandlePbMsg(e.event, e.id, e.object);
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  std::map<std::string, std::string> results_;
  int notices_ = 0;
  int alerts_ = 0;
};

bool Succeeded(const std::string& json) { return json.find("\"state\":true") != std::string::npos ||
                                                 json.find("\"state\": true") != std::string::npos; }

void Step(const char* title) { printf("\n== %s\n", title); fflush(stdout); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LIBRARY USER_ID COOKIE\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Library lib;
  if (!lib.Load(argv[1])) return 1;
  const int user_id = atoi(argv[2]);
  const std::string cookie = argv[3];

  // The library may call the host object from its network thread until the
  // library stops at process end, after main has returned, so the object
  // must live until then: a static object built before the first call into
  // the library is destroyed only after the library's own objects.
  static DemoHost host;
  lib.SetZelaniInfo(user_id, "demo-account", "demo-password", "", 0, "", &host);

  Step("sign in");
  lib.JsonCall("signin", ("{\"cookie\":\"" + cookie + "\"}").c_str(), "signin", 1, 0);
  if (!host.WaitUntil(lib, "sign-in result", [] { return host.HasResult("signin"); })) return 1;
  if (!Succeeded(host.Result("signin"))) {
    fprintf(stderr, "host_demo: sign-in refused\n");
    return 1;
  }

  Step("first download");
  lib.PrepareData();
  // Each of these is answered as soon as its data has arrived; the recent
  // contacts come last, once every user and round table in them is known.
  const char* const kLocal[] = {"get_self_user_info", "group_list", "friend_list", "roundtable_list",
                                "united_contact_list"};
  int cookie1 = 10;
  for (const char* keyword : kLocal) lib.JsonCall(keyword, "{}", keyword, cookie1++, 0);
  for (const char* keyword : kLocal) {
    if (!host.WaitUntil(lib, keyword, [keyword] { return host.HasResult(keyword); }, 20)) return 1;
  }

  Step("chat");
  const int notices_before = host.notices();
  lib.JsonCall("sendmsg", R"({"to_id":"10002","to_name":"王芳","body":{"b":"周六早上八点出发，好吗？"}})", "sendmsg", 20, 0);
  if (!host.WaitUntil(lib, "sendmsg result", [] { return host.HasResult("sendmsg"); })) return 1;
  if (!Succeeded(host.Result("sendmsg"))) {
    fprintf(stderr, "host_demo: the chat was not sent\n");
    return 1;
  }
  if (!host.WaitUntil(lib, "reply", [&] { return host.notices() > notices_before && host.alerts() > 0; })) return 1;

  Step("search by pinyin initials");
  // "wf": the initials of 王芳 (Wang Fang).
  lib.JsonCall("search_local_by_keyword", R"({"keyword":"wf"})", "search", 30, 0);
  if (!host.HasResult("search")) {
    fprintf(stderr, "host_demo: the search gave no answer\n");
    return 1;
  }
  if (host.Result("search").find("\"id\":\"10002\"") == std::string::npos) {
    fprintf(stderr, "host_demo: the search did not find 王芳 (10002)\n");
    return 1;
  }

  Step("done");
  return 0;
}
