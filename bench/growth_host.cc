// The host side of growth_bench: loads libzelani.so, signs in to the world
// growth_bench serves, and measures on its own thread what the library does
// there, inside the four exports. It prints one "name value" line per
// figure for growth_bench to read; it links nothing of the library, so the
// schema is registered once in this process, by the library.
//
//   growth_host download <first friend id> <id step> <friends>
//     the first download with friend_list, group_list, roundtable_list,
//     united_contact_list and get_self_user_info waiting on it, then the
//     store's get_friend, united_contact_list and unpaged friend_list; the
//     last friend_list answer goes to friend_list.json; then chats from
//     friends spread over the list.
//   growth_host unread <friend id>
//     pushed chats from one friend into one conversation, up to 50,025.
//   growth_host conversations <first user id>
//     pushed chats into 10, then 10,000 listed conversations.
//
// A chat comes from the server's answer to a sendmsg whose text says
// "<first user> <users> <chats each>": growth_bench's server then pushes
// that many chats behind the answer.
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zelani/host.h"

#if !defined(ZL_LIBRARY)
#error "the build names the library"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEventNotice = 0;
constexpr int kNoticeId = 10000;
constexpr int kOwnUser = 10001;
constexpr char kSignin[] = R"({"cookie":"growth-cookie"})";
constexpr auto kDeadline = std::chrono::seconds(60);

double ThreadCpuUs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}
double ProcessCpuUs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}
double UsSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Figure(const char* name, double value) { printf("%s %.3f\n", name, value); }

struct Exports {
  void (*set_info)(int, const char*, const char*, const char*, int, const char*, HostCallback*) = nullptr;
  void (*json_call)(const char*, const char*, const char*, int, int) = nullptr;
  void (*handle)(int, int, void*) = nullptr;
  void (*prepare)() = nullptr;
};

class GrowthHost : public HostCallback {
 public:
  void OnCommandEvent(int event, int id, MsgWrap* object) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back({event, id, object});
    cv_.notify_one();
  }
  void OnJsonResult(int, int, const char* callback, const char* json) override {
    if (!callback || !*callback) return;
    ++answers[callback];
    if (keep_answer && strcmp(callback, keep_answer) == 0) kept = json;
  }
  void OnUnreadTotal(int total) override { unread_total = total; }
  void OnExtensionSignal() override {}
  void OnNotice(const char*) override {}
  void OnOwnFaceChanged(const char*) override {}
  void OnMessageAlert(int, const char*, const char*, const char*, const char*) override { ++alerts; }

  // Every export call on this thread goes through here: its thread CPU is
  // the host's.
  double Timed(const std::function<void()>& call) {
    const double c0 = ThreadCpuUs();
    call();
    const double cpu = ThreadCpuUs() - c0;
    host_cpu_us += cpu;
    return cpu;
  }

  // Hands events back until `done` holds; false at the deadline. Each
  // notice's HandlePbMsg goes to `notice_cpu_us`.
  bool HandBackUntil(const Exports& x, const std::function<bool()>& done) {
    const Clock::time_point end = Clock::now() + kDeadline;
    while (!done()) {
      Event e;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_until(lock, end, [this] { return !events_.empty(); })) return false;
        e = events_.front();
        events_.pop_front();
      }
      const Clock::time_point w0 = Clock::now();
      const double cpu = Timed([&] { x.handle(e.event, e.id, e.object); });
      const double wall = UsSince(w0);
      max_handle_cpu_us = std::max(max_handle_cpu_us, cpu);
      max_handle_wall_us = std::max(max_handle_wall_us, wall);
      if (e.event == kEventNotice && e.id == kNoticeId) {
        notice_cpu_us.push_back(cpu);
      } else {
        ++results;
      }
    }
    return true;
  }

  std::map<std::string, int> answers;
  const char* keep_answer = nullptr;
  std::string kept;
  int unread_total = 0;
  long alerts = 0;
  long results = 0;
  double host_cpu_us = 0;
  double max_handle_cpu_us = 0;
  double max_handle_wall_us = 0;
  std::vector<double> notice_cpu_us;

 private:
  struct Event {
    int event = 0;
    int id = 0;
    MsgWrap* object = nullptr;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
};

GrowthHost& Host() {
  static GrowthHost host;  // outlives the library, as host.h asks
  return host;
}

bool Load(Exports* x) {
  void* lib = dlopen(ZL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "growth_host: %s\n", dlerror());
    return false;
  }
  x->set_info = reinterpret_cast<decltype(x->set_info)>(dlsym(lib, "SetZelaniInfo"));
  x->json_call = reinterpret_cast<decltype(x->json_call)>(dlsym(lib, "JsonCall"));
  x->handle = reinterpret_cast<decltype(x->handle)>(dlsym(lib, "HandlePbMsg"));
  x->prepare = reinterpret_cast<decltype(x->prepare)>(dlsym(lib, "PrepareData"));
  return x->set_info && x->json_call && x->handle && x->prepare;
}

// The queries a host sends at once, which wait for the download's steps.
const char* const kWaiting[] = {"get_self_user_info", "group_list", "friend_list", "roundtable_list",
                                "united_contact_list"};

// Signs in and runs the first download with the queries waiting on it;
// false when something did not come.
bool FirstDownload(const Exports& x) {
  GrowthHost& host = Host();
  host.Timed([&] { x.json_call("signin", kSignin, "signin", 1, 0); });
  host.Timed([&] { x.prepare(); });
  for (const char* query : kWaiting) host.Timed([&] { x.json_call(query, "{}", query, 2, 0); });
  return host.HandBackUntil(x, [&] {
    for (const char* query : kWaiting) {
      if (host.answers[query] == 0) return false;
    }
    return host.answers["signin"] > 0;
  });
}

// The median thread CPU of `runs` store answers inside JsonCall.
double StoreAnswer(const Exports& x, const char* keyword, const std::function<std::string(int)>& params,
                   int runs) {
  GrowthHost& host = Host();
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const std::string p = params(i);
    const int before = host.answers[keyword];
    cpu.push_back(host.Timed([&] { x.json_call(keyword, p.c_str(), keyword, 3, 0); }));
    if (host.answers[keyword] != before + 1) return -1;  // not answered from the store
  }
  return Median(cpu);
}

bool Chats(const Exports& x, int first, int users, int each);

int RunDownload(const Exports& x, int first_id, int id_step, int friends) {
  GrowthHost& host = Host();
  x.set_info(kOwnUser, "growth", "growth", "", 0, "", &host);
  const size_t heap0 = HeapInUse();
  const double process0 = ProcessCpuUs();
  const Clock::time_point t0 = Clock::now();
  if (!FirstDownload(x)) {
    fprintf(stderr, "growth_host: the first download did not complete\n");
    return 1;
  }
  Figure("download_wall_ms", UsSince(t0) / 1e3);
  Figure("download_host_cpu_ms", host.host_cpu_us / 1e3);
  Figure("download_process_cpu_ms", (ProcessCpuUs() - process0) / 1e3);
  Figure("download_max_handle_cpu_ms", host.max_handle_cpu_us / 1e3);
  Figure("download_max_handle_wall_ms", host.max_handle_wall_us / 1e3);
  Figure("download_heap_per_friend_bytes",
         (static_cast<double>(HeapInUse()) - static_cast<double>(heap0)) / static_cast<double>(std::max(friends, 1)));

  // Friends spread over the whole list, each asked the same number of times.
  const int kFriendRuns = 400;
  const double get_friend = StoreAnswer(x, "get_friend", [&](int i) {
    const int n = static_cast<int>((static_cast<long>(i) * 2654435761L) % friends);
    return "{\"friend_id\":" + std::to_string(first_id + n * id_step) + "}";
  }, kFriendRuns);
  Figure("get_friend_us", get_friend);
  Figure("united_contact_list_us", StoreAnswer(x, "united_contact_list", [](int) { return "{}"; }, 40));
  host.keep_answer = "friend_list";
  Figure("friend_list_ms", StoreAnswer(x, "friend_list", [](int) { return "{}"; }, 9) / 1e3);
  std::ofstream("friend_list.json", std::ios::binary) << host.kept;

  // A chat from a friend, whom its alert looks up; each from a friend of
  // its own, spread over the list.
  std::vector<double> chat;
  for (int i = 0; i < 200; ++i) {
    const int n = static_cast<int>((static_cast<long>(i) * 2654435761L) % friends);
    if (!Chats(x, first_id + n * id_step, 1, 1)) return 1;
    chat.push_back(host.notice_cpu_us.back());
  }
  Figure("chat_from_friend_us", Median(chat));
  return 0;
}

// Sends one sendmsg that has the server push `users` * `each` chats from
// the users from `first` on, and hands back its answer and the chats.
bool Chats(const Exports& x, int first, int users, int each) {
  GrowthHost& host = Host();
  const size_t want = host.notice_cpu_us.size() + static_cast<size_t>(users) * static_cast<size_t>(each);
  const long results = host.results + 1;
  const std::string params = "{\"to_id\":\"" + std::to_string(first) + "\",\"body\":{\"b\":\"" +
                             std::to_string(first) + " " + std::to_string(users) + " " + std::to_string(each) +
                             "\"}}";
  host.Timed([&] { x.json_call("sendmsg", params.c_str(), "sendmsg", 4, 0); });
  return host.HandBackUntil(x, [&] { return host.notice_cpu_us.size() >= want && host.results >= results; });
}

bool SignedIn(const Exports& x) {
  GrowthHost& host = Host();
  x.set_info(kOwnUser, "growth", "growth", "", 0, "", &host);
  if (!FirstDownload(x)) {
    fprintf(stderr, "growth_host: the first download did not complete\n");
    return false;
  }
  return true;
}

// The median over the chats that found from n - 25 to n + 24 items in
// their conversation.
double AroundCount(const std::vector<double>& cpu, size_t n) {
  const size_t from = n >= 25 ? n - 25 : 0;
  const size_t to = std::min(cpu.size(), n + 25);
  return from < to ? Median(std::vector<double>(cpu.begin() + static_cast<long>(from), cpu.begin() + static_cast<long>(to)))
                   : 0;
}

int RunUnread(const Exports& x, int friend_id) {
  if (!SignedIn(x)) return 1;
  GrowthHost& host = Host();
  host.notice_cpu_us.clear();
  const int kTotal = 50025;
  while (static_cast<int>(host.notice_cpu_us.size()) < kTotal) {
    const int left = kTotal - static_cast<int>(host.notice_cpu_us.size());
    if (!Chats(x, friend_id, 1, std::min(left, 1000))) {
      fprintf(stderr, "growth_host: the chats did not come\n");
      return 1;
    }
  }
  Figure("chat_unread_100_us", AroundCount(host.notice_cpu_us, 100));
  Figure("chat_unread_10000_us", AroundCount(host.notice_cpu_us, 10000));
  Figure("chat_unread_50000_us", AroundCount(host.notice_cpu_us, 50000));
  Figure("unread_total", host.unread_total);
  return 0;
}

// Chats from users picked over the conversations listed, one sendmsg each.
double ChatsInto(const Exports& x, int first, int conversations) {
  GrowthHost& host = Host();
  std::vector<double> cpu;
  for (int i = 0; i < 200; ++i) {
    const int pick = static_cast<int>((static_cast<long>(i) * 2654435761L) % conversations);
    if (!Chats(x, first + pick, 1, 1)) return -1;
    cpu.push_back(host.notice_cpu_us.back());
  }
  return Median(cpu);
}

int RunConversations(const Exports& x, int first_user) {
  if (!SignedIn(x)) return 1;
  if (!Chats(x, first_user, 10, 1)) return 1;
  Figure("chat_conversations_10_us", ChatsInto(x, first_user, 10));
  for (int from = 10; from < 10000; from += 1000) {
    if (!Chats(x, first_user + from, std::min(1000, 10000 - from), 1)) return 1;
  }
  Figure("chat_conversations_10000_us", ChatsInto(x, first_user, 10000));
  Figure("unread_total", Host().unread_total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Exports x;
  if (!Load(&x)) return 1;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "download" && argc == 5) return RunDownload(x, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  if (mode == "unread" && argc == 3) return RunUnread(x, atoi(argv[2]));
  if (mode == "conversations" && argc == 3) return RunConversations(x, atoi(argv[2]));
  fprintf(stderr, "usage: growth_host download FIRST STEP FRIENDS | unread FRIEND | conversations FIRST\n");
  return 2;
}
