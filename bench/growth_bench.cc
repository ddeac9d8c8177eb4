// How the library's costs grow with the user's data, through the four
// exports against the test message server: the first download at 1,000,
// 5,000 and 20,000 friends, the store's get_friend, united_contact_list and
// unpaged friend_list at 250 and 20,000, and a pushed chat with 100 to
// 50,000 unread items in its conversation and with 10 or 10,000
// conversations listed.
//
// This program makes each world in code and serves it from a test server
// on its own thread; growth_host, a copy of which runs in a directory of
// its own beside its cfg.ini, is the host and measures its thread's CPU
// (CLOCK_THREAD_CPUTIME_ID) around every export call. The schema registers
// once per process, so the library and this program cannot share one.
//
// The limit, measured here in the same run: the friend pages the server
// sends, parsed with protobuf, and the same friend_list text the library
// answers, written directly into one reserved string. The program checks
// that text against the library's answer byte for byte.
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_names.h"
#include "im/im_chat.pb.h"
#include "msg/msg_chat.pb.h"
#include "pb_protocol_frame.pb.h"
#include "tests/peer/test_server.h"
#include "tests/peer/world.h"

#if !defined(ZL_GROWTH_HOST)
#error "the build names growth_host"
#endif

namespace {

using FriendData = my::myfriend::FriendListResponse::Data;

constexpr int32_t kOwnUser = 10001;
constexpr char kCookie[] = "growth-cookie";
constexpr int32_t kFirstFriend = 1000000;
constexpr int32_t kFriendStep = 7;
constexpr int32_t kFirstStranger = 2000000;  // recent contacts that are no friends
constexpr int32_t kFirstChatUser = 3000000;  // users the conversation runs chat from
constexpr int32_t kPageSize = 100;           // the library's friend page
constexpr int32_t kClock = 1767000000;

double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Two or three GB2312 level-1 characters in UTF-8: names the store's code
// page holds, so that its answers give them back unchanged.
class ChineseNames {
 public:
  ChineseNames() : to_utf8_(iconv_open("UTF-8", "GBK")) {}
  ~ChineseNames() {
    if (to_utf8_ != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8_);
  }
  ChineseNames(const ChineseNames&) = delete;
  ChineseNames& operator=(const ChineseNames&) = delete;

  std::string Next(int min_length = 2, int max_length = 3) {
    std::string gbk = BenchChineseName(rng_, min_length, max_length);
    std::string utf8(gbk.size() * 2, '\0');
    char* in = &gbk[0];
    char* out = &utf8[0];
    size_t in_left = gbk.size(), out_left = utf8.size();
    if (iconv(to_utf8_, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) return "name";
    utf8.resize(utf8.size() - out_left);
    return utf8;
  }

 private:
  iconv_t to_utf8_;
  std::mt19937 rng_{20270105};
};

struct Shape {
  int friends;
  int groups;
  bool unread_contacts;  // the recent contacts come with unread counts
};

// The own user, `groups` groups, the friends spread over them in turn,
// 100 round tables and 200 recent contacts (100 friends, 50 other users
// whose profiles the download asks for, 50 round tables).
zl_peer::World MakeWorld(const Shape& shape) {
  static const char* const kCities[] = {"上海", "北京", "杭州", "成都", "广州", ""};
  ChineseNames names;
  zl_peer::World w;
  w.user_id = kOwnUser;
  w.cookie = kCookie;
  w.not_found = {40404, "not found"};
  w.clock = kClock;

  my::user::GetUserInfoResponse self;
  self.set_user_id(kOwnUser);
  self.set_user_name(names.Next());
  self.set_user_face("https://face.example.com/10001.png");
  self.set_email("self@example.com");
  w.users.push_back(self);

  for (int g = 0; g < shape.groups; ++g) {
    my::myfriend::GroupListResponse::Data group;
    group.set_group_id(g + 1);
    group.set_group_name(names.Next());
    w.groups.push_back(group);
  }
  for (int i = 0; i < shape.friends; ++i) {
    FriendData f;
    f.set_user_id(kFirstFriend + i * kFriendStep);
    f.set_group_id(i % shape.groups + 1);
    f.set_user_name(names.Next());
    if (i % 4 == 0) f.set_nick_name(names.Next());
    f.set_email("user" + std::to_string(i) + "@example.com");
    f.set_face_l("https://face.example.com/" + std::to_string(f.user_id()) + ".png");
    f.set_gender(i % 3);
    f.set_age(20 + i % 40);
    f.set_location(kCities[i % 6]);
    f.set_is_vip(i % 5 == 0 ? 1 : 0);
    if (i % 997 == 5) {
      // A few texts that take escapes, so that the check of the direct
      // text covers them.
      f.set_user_name(f.user_name() + "\"引号\"\\反斜杠\t制表\x01控制");
      f.set_nick_name("\b\f\n\r\x1f");
      f.set_location("a/b \"c\"");
    }
    w.friends.push_back(f);
  }
  for (int t = 0; t < 100; ++t) {
    msg::round_table::ListResponse::Data table;
    table.set_tid("T" + std::to_string(600000 + t));
    table.set_show_id(600000 + t);
    table.set_name(names.Next(3, 6));
    table.set_face_l("https://face.example.com/T" + std::to_string(600000 + t) + ".png");
    table.set_create_time(kClock - 86400);
    table.set_creater(kOwnUser);
    table.set_member_limit(200);
    for (int m = 0; m < 3; ++m) {
      auto* member = table.add_members_info();
      member->set_user_id(m == 0 ? kOwnUser : kFirstFriend + (t * 3 + m) * kFriendStep);
      member->set_nick_name(names.Next());
      member->set_is_creater(m == 0 ? 2 : 1);
    }
    w.roundtables.push_back(table);
  }
  for (int c = 0; c < 200; ++c) {
    msg::contacts::UnitedListResponse::Contact contact;
    if (c < 100) {
      contact.set_type(1);
      contact.set_contact_id(std::to_string(kFirstFriend + (c * 37 % shape.friends) * kFriendStep));
    } else if (c < 150) {
      contact.set_type(1);
      const int32_t id = kFirstStranger + c;
      contact.set_contact_id(std::to_string(id));
      my::user::GetUserInfoResponse user;
      user.set_user_id(id);
      user.set_user_name(names.Next());
      user.set_user_face("https://face.example.com/" + std::to_string(id) + ".png");
      w.users.push_back(user);
    } else {
      contact.set_type(2);
      contact.set_contact_id("T" + std::to_string(600000 + c - 150));
    }
    contact.set_mid(std::to_string(static_cast<int64_t>(kClock - c) * 1000));
    contact.set_body(names.Next(2, 8));
    contact.set_send_time(kClock - c * 60);
    contact.set_unread(shape.unread_contacts ? c % 3 : 0);
    contact.set_im_notify(1);
    w.contacts.push_back(contact);
  }
  return w;
}

// A sendmsg whose text reads "<first user> <users> <chats each>" is
// answered, then followed by that many chats from those users, pushed.
zl_peer::Reply ChatBurst(int32_t* serial, const zl_peer::Received& r) {
  msg::chat::SendRequest request;
  request.ParseFromString(r.request.data());
  long first = 0, users = 0, each = 0;
  if (sscanf(request.body().b().c_str(), "%ld %ld %ld", &first, &users, &each) != 3) users = 0;
  msg::chat::SendResponse response;
  response.set_mid(std::to_string(static_cast<int64_t>(kClock) * 1000 + ++*serial));
  response.set_time(kClock + *serial / 1000);
  zl_peer::Reply reply = zl_peer::Reply::Answer(true, response.SerializeAsString());
  for (long u = 0; u < users; ++u) {
    for (long k = 0; k < each; ++k) {
      im::chat::Chat chat;
      chat.set_from_id(std::to_string(first + u));
      chat.set_from_name("user " + std::to_string(first + u));
      chat.set_to_id(std::to_string(kOwnUser));
      chat.set_to_type(1);
      chat.set_mid(std::to_string(static_cast<int64_t>(kClock) * 1000 + ++*serial));
      chat.set_from_time((static_cast<int64_t>(kClock) + *serial / 1000) * 1000);
      chat.set_from_client(1);
      chat.mutable_message()->set_b("chat " + std::to_string(*serial));
      reply.pushes.emplace_back(zl_peer::kNoticeChat, chat.SerializeAsString());
    }
  }
  return reply;
}

// Runs growth_host with `args` against `world`, in a directory of its own;
// its "name value" lines, and the text of its friend_list.json.
bool RunHost(const zl_peer::World& world, const std::vector<std::string>& args, std::map<std::string, double>* figures,
             std::string* friend_list) {
  zl_peer::ServerOptions options;
  options.lifetime_ms = 600000;
  options.expect_user_id = static_cast<uint32_t>(kOwnUser);
  zl_peer::TestServer server(options);
  zl_peer::InstallWorld(world, &server);
  auto serial = std::make_shared<int32_t>(0);
  server.SetHandler(zl_peer::kKeySendMessage,
                    [serial](const zl_peer::Received& r) { return ChatBurst(serial.get(), r); });
  if (server.Start() != 0) {
    printf("the test message server did not start\n");
    return false;
  }

  char pattern[] = "/tmp/zl_growth_bench_XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::string dir = pattern;
  std::filesystem::copy_file(ZL_GROWTH_HOST, dir + "/growth_host");
  std::filesystem::permissions(dir + "/growth_host", std::filesystem::perms::owner_all);
  // Level 3 writes no log: the figures are the store's, not the disk's.
  std::ofstream(dir + "/cfg.ini") << "[Server]\nhost=127.0.0.1\nport=" << server.port() << "\n[Log]\nlevel=3\n";

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<std::string> all = {dir + "/growth_host"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  server.Stop();

  std::istringstream lines(out);
  std::string name;
  double value;
  while (lines >> name >> value) (*figures)[name] = value;
  if (friend_list) {
    std::ifstream in(dir + "/friend_list.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    *friend_list = text.str();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) printf("growth_host %s failed\n", args.empty() ? "" : args[0].c_str());
  return ok;
}

// ---- The limit ----

// A text as jsoncpp writes it with emitUTF8: raw UTF-8, the two-character
// escapes, \u00xx for the other control characters.
void AppendText(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xf]);
          out.push_back(kHex[c & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void AppendNumber(std::string& out, int64_t n) {
  char digits[24];
  const int len = snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(n));
  out.append(digits, static_cast<size_t>(len));
}

// The unpaged friend_list answer for the friends of the pages: group by
// group in the group list's order, each group's friends in page order, the
// members in ascending byte order.
std::string DirectFriendList(const std::vector<my::myfriend::GroupListResponse::Data>& groups,
                             const std::vector<my::myfriend::FriendListResponse>& pages) {
  std::vector<std::vector<const FriendData*>> by_group(groups.size());
  std::map<int32_t, size_t> group_index;
  for (size_t g = 0; g < groups.size(); ++g) group_index.emplace(groups[g].group_id(), g);
  size_t count = 0;
  for (const auto& page : pages) {
    for (const auto& f : page.data()) {
      auto at = group_index.find(f.group_id());
      if (at == group_index.end()) continue;
      by_group[at->second].push_back(&f);
      ++count;
    }
  }
  std::string out;
  out.reserve(320 * count + 256);
  out += "{\"code\":0,\"count\":";
  AppendNumber(out, static_cast<int64_t>(count));
  if (count > 0) {
    out += ",\"friends\":[";
    bool first = true;
    for (size_t g = 0; g < groups.size(); ++g) {
      for (const FriendData* f : by_group[g]) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"email\":";
        AppendText(out, f->email());
        out += ",\"face_s\":";
        AppendText(out, f->face_l());
        out += ",\"gender\":";
        AppendNumber(out, f->gender());
        out += ",\"group_id\":";
        AppendNumber(out, f->group_id());
        out += ",\"group_name\":";
        AppendText(out, groups[g].group_name());
        out += f->is_vip() != 0 ? ",\"is_vip\":true" : ",\"is_vip\":false";
        out += ",\"location\":";
        AppendText(out, f->location());
        out += ",\"nick_name\":";
        AppendText(out, f->nick_name());
        out += ",\"sign\":\"\",\"user_id\":\"";
        AppendNumber(out, f->user_id());
        out += "\",\"user_name\":";
        AppendText(out, f->user_name());
        out.push_back('}');
      }
    }
    out.push_back(']');
  }
  out += ",\"index\":\"\",\"message\":\"\",\"nav\":\"friend\",\"state\":true,\"total\":";
  AppendNumber(out, static_cast<int64_t>(count));
  out += ",\"vip\":false}\n";
  return out;
}

struct Limit {
  double parse_ms = 0;
  double write_ms = 0;
  std::string text;
};

// The friend pages as the server frames them, parsed, and the list
// written; the least of several runs of each.
Limit MeasureLimit(const zl_peer::World& world) {
  std::vector<std::string> frames;
  for (size_t start = 0; start < world.friends.size(); start += kPageSize) {
    my::myfriend::FriendListResponse page;
    for (size_t i = start; i < std::min(world.friends.size(), start + kPageSize); ++i) {
      *page.add_data() = world.friends[i];
    }
    page.set_count(page.data_size());
    zl_peer::Reply reply = zl_peer::Reply::Answer(true, page.SerializeAsString());
    frames.push_back(reply.response.SerializeAsString());
  }
  std::vector<double> parse, write;
  Limit limit;
  for (int run = 0; run < 9; ++run) {
    double t0 = ThreadCpuMs();
    std::vector<my::myfriend::FriendListResponse> pages(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      PB_Protocol_Frame::ResponseProtocolFrame frame;
      frame.ParseFromString(frames[i]);
      pages[i].ParseFromString(frame.data());
    }
    parse.push_back(ThreadCpuMs() - t0);
    t0 = ThreadCpuMs();
    std::string text = DirectFriendList(world.groups, pages);
    write.push_back(ThreadCpuMs() - t0);
    limit.text = std::move(text);
  }
  limit.parse_ms = *std::min_element(parse.begin(), parse.end());
  limit.write_ms = *std::min_element(write.begin(), write.end());
  return limit;
}

// ---- Output ----

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void Target(const char* what, double ratio, const char* target) {
  printf("  %-62s x%7.2f   (target %s)\n", what, ratio, target);
}

struct DownloadRun {
  Shape shape;
  std::map<std::string, double> f;
  Limit limit;
  bool same_text = false;
};

}  // namespace

// The least of each figure over the runs: on a machine shared with other
// work, the run that met the least of it.
std::map<std::string, double> Least(const std::vector<std::map<std::string, double>>& runs) {
  std::map<std::string, double> least;
  for (const auto& run : runs) {
    for (const auto& figure : run) {
      auto at = least.find(figure.first);
      if (at == least.end() || figure.second < at->second) least[figure.first] = figure.second;
    }
  }
  return least;
}

// growth_bench [download | chats]: both by default.
int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string only = argc > 1 ? argv[1] : "";
  const bool downloads = only.empty() || only == "download";
  const bool chats = only.empty() || only == "chats";
  constexpr int kHostRuns = 3;

  std::vector<DownloadRun> runs;
  for (Shape shape : {Shape{250, 10, true}, Shape{1000, 10, true}, Shape{5000, 20, true}, Shape{20000, 50, true}}) {
    if (!downloads) break;
    DownloadRun run;
    run.shape = shape;
    const zl_peer::World world = MakeWorld(shape);
    std::vector<std::map<std::string, double>> host_runs(kHostRuns);
    std::string answer;
    for (auto& figures : host_runs) {
      if (!RunHost(world,
                   {"download", std::to_string(kFirstFriend), std::to_string(kFriendStep),
                    std::to_string(shape.friends)},
                   &figures, &answer)) {
        return 0;
      }
    }
    run.f = Least(host_runs);
    run.limit = MeasureLimit(world);
    run.same_text = answer == run.limit.text;
    runs.push_back(std::move(run));
  }

  if (downloads) {
    printf("first download (signin, PrepareData and five queries waiting on it), the least of %d runs; ms of\n"
           "host thread CPU but for wall; max call: the largest HandlePbMsg; process: every thread of the host:\n",
           kHostRuns);
    printf("  %7s %6s %9s %9s %9s %9s %9s %9s %9s %9s %8s  %s\n", "friends", "groups", "wall ms", "host ms",
           "process", "max call", "max wall", "limit ms", "parse ms", "write ms", "B/friend",
           "direct text = library's");
    for (const DownloadRun& r : runs) {
      printf("  %7d %6d %9.1f %9.1f %9.1f %9.2f %9.2f %9.2f %9.2f %9.2f %8.0f  %s (%zu bytes)\n", r.shape.friends,
             r.shape.groups, r.f.at("download_wall_ms"), r.f.at("download_host_cpu_ms"),
             r.f.at("download_process_cpu_ms"), r.f.at("download_max_handle_cpu_ms"),
             r.f.at("download_max_handle_wall_ms"), r.limit.parse_ms + r.limit.write_ms, r.limit.parse_ms,
             r.limit.write_ms, r.f.at("download_heap_per_friend_bytes"), r.same_text ? "yes" : "NO",
             r.limit.text.size());
    }
    // The heap of the worlds' fixed part (round tables, contacts) drops out
    // of the difference.
    const double heap_5k = runs[2].f.at("download_heap_per_friend_bytes") * runs[2].shape.friends;
    const double heap_20k = runs[3].f.at("download_heap_per_friend_bytes") * runs[3].shape.friends;
    printf("  heap per friend from 5,000 to 20,000 friends: %.0f bytes\n", (heap_20k - heap_5k) / 15000);
    printf("store answers inside JsonCall and a pushed chat's HandlePbMsg, host thread CPU (median of each\n"
           "run, the least of the runs):\n");
    printf("  %7s %14s %24s %18s %15s %16s\n", "friends", "get_friend us", "united_contact_list us",
           "friend_list ms", "direct write ms", "chat from a friend us");
    for (const DownloadRun& r : runs) {
      printf("  %7d %14.2f %24.1f %18.2f %15.2f %16.2f\n", r.shape.friends, r.f.at("get_friend_us"),
             r.f.at("united_contact_list_us"), r.f.at("friend_list_ms"), r.limit.write_ms,
             r.f.at("chat_from_friend_us"));
    }
  }

  std::map<std::string, double> unread, conversations;
  bool chats_ok = false;
  if (chats) {
    const zl_peer::World chat_world = MakeWorld(Shape{250, 10, false});
    std::vector<std::map<std::string, double>> unread_runs(kHostRuns), conversation_runs(kHostRuns);
    chats_ok = true;
    for (int i = 0; i < kHostRuns && chats_ok; ++i) {
      chats_ok = RunHost(chat_world, {"unread", std::to_string(kFirstFriend + 11 * kFriendStep)}, &unread_runs[i],
                         nullptr) &&
                 RunHost(chat_world, {"conversations", std::to_string(kFirstChatUser)}, &conversation_runs[i],
                         nullptr);
    }
    unread = Least(unread_runs);
    conversations = Least(conversation_runs);
  }
  if (chats_ok) {
    printf("a pushed chat's HandlePbMsg, host thread CPU (median of each run, the least of %d runs; 250\n"
           "friends):\n", kHostRuns);
    printf("  unread items in its conversation: 100 %.2f us, 10,000 %.2f us, 50,000 %.2f us (unread total %.0f)\n",
           unread.at("chat_unread_100_us"), unread.at("chat_unread_10000_us"), unread.at("chat_unread_50000_us"),
           unread.at("unread_total"));
    printf("  conversations listed: 10 %.2f us, 10,000 %.2f us (unread total %.0f)\n",
           conversations.at("chat_conversations_10_us"), conversations.at("chat_conversations_10000_us"),
           conversations.at("unread_total"));
  }

  printf("ratios, each measured in this run:\n");
  if (chats_ok) {
    Target("chat, 50,000 unread items / 100", Ratio(unread.at("chat_unread_50000_us"), unread.at("chat_unread_100_us")),
           "1.2 at most");
    Target("chat, 10,000 conversations / 10",
           Ratio(conversations.at("chat_conversations_10000_us"), conversations.at("chat_conversations_10_us")),
           "1.2 at most");
  }
  if (downloads) {
    const DownloadRun& small = runs[0];
    const DownloadRun& at5k = runs[2];
    const DownloadRun& large = runs[3];
    Target("first download host CPU, 20,000 friends / 5,000",
           Ratio(large.f.at("download_host_cpu_ms"), at5k.f.at("download_host_cpu_ms")), "4.5 at most");
    Target("first download host CPU / limit, 20,000 friends",
           Ratio(large.f.at("download_host_cpu_ms"), large.limit.parse_ms + large.limit.write_ms), "10 at most");
    Target("unpaged friend_list / direct write, 20,000 friends",
           Ratio(large.f.at("friend_list_ms"), large.limit.write_ms), "2 at most");
    Target("largest HandlePbMsg of the download / direct write, 20,000",
           Ratio(large.f.at("download_max_handle_cpu_ms"), large.limit.write_ms), "4 at most");
    Target("get_friend, 20,000 friends / 250", Ratio(large.f.at("get_friend_us"), small.f.at("get_friend_us")),
           "1.5 at most");
    Target("chat from a friend, 20,000 friends / 250",
           Ratio(large.f.at("chat_from_friend_us"), small.f.at("chat_from_friend_us")), "none");
    Target("united_contact_list, 20,000 friends / 250",
           Ratio(large.f.at("united_contact_list_us"), small.f.at("united_contact_list_us")), "none");
  }
  return 0;
}
