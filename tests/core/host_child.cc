// A host process for the exports' tests, written without the library's
// header: its host object is a table of eight function pointers made by
// hand, the layout a C++ compiler gives a class with eight virtual
// functions and no virtual destructor. The parent copies this program into
// a directory of its own (for "cfg.ini" and the log), runs one scenario and
// reads the exit code: 0 when every check held.
//
//   host_child invalid|signin|push|no_retry|early|masking [port]
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
void SetZelaniInfo(int user_id, const char* text1, const char* text2, const char* text3, int number,
                   const char* text4, void* host);
void JsonCall(const char* call_type, const char* call_param, const char* callback, int cookie1, int cookie2);
void HandlePbMsg(int event, int id, void* object);
void PrepareData(void);
}

namespace {

struct FakeHost;

struct Event {
  int event;
  int id;
  void* object;
};

struct FakeHost {
  const void* const* vtable;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> slots;  // every call, by slot number 1 to 8
  std::vector<Event> events;
  std::vector<std::string> results;  // "cookie1 cookie2 callback json"
  std::thread::id event_thread;
};

void Record(void* self, int slot) {
  FakeHost* host = static_cast<FakeHost*>(self);
  std::lock_guard<std::mutex> lock(host->mutex);
  host->slots.push_back(slot);
  host->cv.notify_all();
}

void Slot1(void* self, int) { Record(self, 1); }
void Slot2(void* self) { Record(self, 2); }
void Slot3(void* self) { Record(self, 3); }
void Slot4(void* self, int event, int id, void* object) {
  FakeHost* host = static_cast<FakeHost*>(self);
  {
    std::lock_guard<std::mutex> lock(host->mutex);
    host->events.push_back(Event{event, id, object});
    host->event_thread = std::this_thread::get_id();
  }
  Record(self, 4);
}
void Slot5(void* self, int cookie1, int cookie2, const char* callback, const char* json) {
  FakeHost* host = static_cast<FakeHost*>(self);
  {
    std::lock_guard<std::mutex> lock(host->mutex);
    host->results.push_back(std::to_string(cookie1) + " " + std::to_string(cookie2) + " " + callback + " " + json);
  }
  Record(self, 5);
}
void Slot6(void* self, const char*) { Record(self, 6); }
void Slot7(void* self, const char*) { Record(self, 7); }
void Slot8(void* self, int, const char*, const char*, const char*, const char*) { Record(self, 8); }

const void* const kTable[8] = {
    reinterpret_cast<const void*>(&Slot1), reinterpret_cast<const void*>(&Slot2),
    reinterpret_cast<const void*>(&Slot3), reinterpret_cast<const void*>(&Slot4),
    reinterpret_cast<const void*>(&Slot5), reinterpret_cast<const void*>(&Slot6),
    reinterpret_cast<const void*>(&Slot7), reinterpret_cast<const void*>(&Slot8),
};

int g_failures = 0;

// Outlive the library's client (built later, destroyed first), as host
// objects must: the network thread may still report while main returns.
FakeHost g_host;
FakeHost g_second_host;

void Check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "check failed: %s\n", what);
  ++g_failures;
}

int Threads() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

std::string OwnDirectory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "./";
  path[n] = '\0';
  std::string s(path);
  return s.substr(0, s.rfind('/') + 1);
}

// Signs in and hands the event back; true when the host got the result.
bool SignIn(FakeHost* host, const char* param) {
  JsonCall("signin", param, "cb", 11, 22);
  std::unique_lock<std::mutex> lock(host->mutex);
  if (!host->cv.wait_for(lock, std::chrono::seconds(20), [&] { return !host->events.empty(); })) return false;
  Event e = host->events.back();
  Check(host->event_thread != std::this_thread::get_id(), "command event on the network thread");
  lock.unlock();
  HandlePbMsg(e.event, e.id, e.object);
  lock.lock();
  return host->results.size() == 1 && host->results[0] == "11 22 cb {\"state\":true,\"code\":0}";
}

// The first `count` command events, or fewer when none came in time.
std::vector<Event> WaitForEvents(FakeHost* host, size_t count) {
  std::unique_lock<std::mutex> lock(host->mutex);
  host->cv.wait_for(lock, std::chrono::seconds(20), [&] { return host->events.size() >= count; });
  return host->events;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string scenario = argv[1];
  FakeHost& host = g_host;
  host.vtable = kTable;
  // A sanitizer may run threads of its own.
  const int base = Threads();

  if (scenario == "invalid") {
    SetZelaniInfo(0, "a", "b", "c", 1, "d", &host);
    SetZelaniInfo(1, nullptr, "b", "c", 1, "d", &host);
    SetZelaniInfo(1, "a", nullptr, "c", 1, "d", &host);
    SetZelaniInfo(1, "a", "b", "c", 1, "d", nullptr);
    JsonCall(nullptr, "{}", "cb", 0, 0);
    JsonCall("signin", nullptr, "cb", 0, 0);
    JsonCall("signin", "{}", nullptr, 0, 0);
    Check(Threads() == base, "no session after invalid calls");
    // A valid call afterwards connects normally; null texts 3 and 4 are
    // stored as empty.
    SetZelaniInfo(10001, "a", "b", nullptr, 1, nullptr, &host);
    Check(Threads() > base, "a session after the valid call");
    Check(SignIn(&host, "{\"cookie\":\"secret\"}"), "signed in");
  } else if (scenario == "signin") {
    SetZelaniInfo(10001, "a", "b", "c", 1, "d", &host);
    Check(SignIn(&host, "{\"cookie\":\"secret\"}"), "signed in");
    // A second call replaces the host object and connects no second time:
    // the session keeps the first user id.
    int threads = Threads();
    g_second_host.vtable = kTable;
    SetZelaniInfo(20002, "e", "f", "g", 2, "h", &g_second_host);
    Check(Threads() == threads, "no second session");
    JsonCall("set_read", "{}", "cb", 0, 0);
    {
      std::unique_lock<std::mutex> lock(g_second_host.mutex);
      Check(g_second_host.cv.wait_for(lock, std::chrono::seconds(20), [] { return !g_second_host.events.empty(); }),
            "the event goes to the second host object");
    }
    PrepareData();
  } else if (scenario == "push") {
    // The server pushes a notice right behind the sign-in answer: it reaches
    // the table by hand like every other slot call.
    SetZelaniInfo(10001, "a", "b", "c", 1, "d", &host);
    JsonCall("signin", "{\"cookie\":\"secret\"}", "cb", 11, 22);
    const std::vector<Event> events = WaitForEvents(&host, 2);
    Check(events.size() == 2 && events[1].id == 10000, "the answer, then the notice object");
    for (const Event& e : events) HandlePbMsg(e.event, e.id, e.object);
    std::lock_guard<std::mutex> lock(host.mutex);
    Check(host.results.size() == 1, "the sign-in answered");
    Check(std::count(host.slots.begin(), host.slots.end(), 6) == 1, "the notice reached its slot");
  } else if (scenario == "no_retry") {
    // cfg.ini names a host the session cannot take; once the first attempt
    // failed, a good endpoint is not tried.
    SetZelaniInfo(10001, "a", "b", "c", 1, "d", &host);
    // A session would start the network layer's five threads.
    const int after_failure = Threads();
    if (argc > 2) std::ofstream(OwnDirectory() + "cfg.ini") << "[Server]\nhost=127.0.0.1\nport=" << argv[2] << "\n";
    JsonCall("signin", "{}", "cb", 0, 0);
    PrepareData();
    HandlePbMsg(0x6401, 0, nullptr);
    SetZelaniInfo(10001, "a", "b", "c", 1, "d", &host);
    JsonCall("signin", "{}", "cb", 0, 0);
    Check(Threads() <= after_failure, "no session later");
  } else if (scenario == "early") {
    // Before any host object: nobody is answered and nothing breaks.
    JsonCall("signin", "{}", "cb", 0, 0);
    JsonCall("get_self_user_info", "{}", "cb", 0, 0);
    HandlePbMsg(0x6402, 0, nullptr);
    PrepareData();
  } else if (scenario == "masking") {
    // Parameters that hold the secret "pw1" in forms the bridge refuses,
    // and the sign-in cookie under keywords that only look like "signin".
    SetZelaniInfo(10001, "a", "b", "c", 1, "d", &host);
    for (const char* param : {R"({"cookie" "pw1"})", R"({"cookie"="pw1"})", R"({"cookie"/**/:"pw1"})",
                              R"({"\u0063ookie":"pw1)"}) {
      JsonCall("signin", param, "cb", 0, 0);
    }
    for (const char* type : {"SignIn", " signin", "signin "}) JsonCall(type, R"({"cookie":"pw1"})", "cb", 0, 0);
    Check(SignIn(&host, R"({"cookie":"pw1"})"), "signed in");
    for (const char* param : {R"({"answer" "pw1"})", R"({"answer"="pw1"})", R"({"answer"/**/:"pw1"})"}) {
      JsonCall("add_friend", param, "cb", 0, 0);
    }
  } else {
    return 2;
  }

  for (FakeHost* h : {&g_host, &g_second_host}) {
    std::lock_guard<std::mutex> lock(h->mutex);
    for (int slot : h->slots) {
      Check(slot == 4 || slot == 5 || (slot == 6 && scenario == "push"), "only the slots asked for are called");
    }
  }
  return g_failures == 0 ? 0 : 1;
}
