// A pushed one-to-one chat through HandlePbMsg, as the host hands it back
// (notice JSON, log line, history cache, message list, alert, recent
// contacts, unread total), beside the notice's JSON conversion alone. The
// store holds 52 recent contacts and an 81-message cached conversation with
// the sender.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/client.h"
#include "core/incoming_message.h"
#include "core/logger.h"
#include "core/notice_types.h"
#include "json_bridge/json_bridge.h"
#include "msg/msg_chat_history.pb.h"
#include "store/local_store.h"

namespace {

class QuietHost final : public HostCallback {
 public:
  void OnUnreadTotal(int) override {}
  void OnExtensionSignal() override {}
  void OnCommandEvent(int, int, MsgWrap*) override {}
  void OnJsonResult(int, int, const char*, const char*) override {}
  void OnNotice(const char* json) override { benchmark::DoNotOptimize(json); }
  void OnOwnFaceChanged(const char*) override {}
  void OnMessageAlert(int, const char*, const char*, const char*, const char*) override {}
};

constexpr int kOwnId = 1000;
constexpr int kSender = 42;

im::chat::Chat MakeChat(int n) {
  im::chat::Chat chat;
  chat.set_from_id(std::to_string(kSender));
  chat.set_from_name("\xe6\x9d\x8e\xe5\x9b\x9b");  // 李四
  chat.set_from_time(1700000000000 + n);
  chat.set_to_id(std::to_string(kOwnId));
  chat.set_to_type(1);
  chat.set_mid(std::to_string(100000 + n));
  chat.mutable_message()->set_b("\xe4\xbd\xa0\xe5\xa5\xbd, see you at noon {/:smile}");  // 你好
  return chat;
}

struct World {
  explicit World(bool log_quiet) : dir(MakeDir(log_quiet)), log(dir), client(&store, &log) {
    store.SetAccount(kOwnId, "a", "b", "c", 0, "d");
    client.SetHost(&host);
    for (int i = 0; i < 52; ++i) {
      im::chat::Chat own;
      own.set_from_id(std::to_string(kOwnId));
      own.set_to_id(std::to_string(kSender + i));
      own.set_to_type(1);
      own.set_mid(std::to_string(i + 1));
      own.mutable_message()->set_b("x");
      store.recent_contacts.UpdateFromChat(own);
    }
    msg::chat_history::ListRequest request;
    request.set_start(-1);
    request.set_type(1);
    msg::chat_history::ListResponse page;
    page.set_count(81);
    for (int i = 0; i < 81; ++i) {
      auto* row = page.add_data();
      row->set_from_id(kSender);
      row->set_to_id(std::to_string(kOwnId));
      row->set_mid(std::to_string(i + 1));
      row->mutable_body()->set_b("earlier");
    }
    store.history_cache.AddHistoryPage(request, page);
  }
  ~World() { std::system(("rm -rf '" + dir + "'").c_str()); }

  // With `log_quiet` the log's level drops the notice's line, to show what
  // writing it costs.
  static std::string MakeDir(bool log_quiet) {
    char tmpl[] = "/tmp/zl_notice_bench_XXXXXX";
    std::string dir = std::string(mkdtemp(tmpl)) + "/";
    if (log_quiet) std::ofstream(dir + "cfg.ini") << "[Log]\nlevel=3\n";
    return dir;
  }

  std::string dir;
  LocalStore store;
  Logger log;
  QuietHost host;
  CZLClient client;
};

std::unique_ptr<ZL_IncomingMessage> Notice(int n) {
  auto notice = std::make_unique<ZL_IncomingMessage>();
  notice->frame.set_mt(NOTICE_CHAT);
  notice->chat = MakeChat(n);
  notice->frame.set_body(notice->chat.SerializeAsString());
  return notice;
}

void BM_HandlePushedChat(benchmark::State& state) {
  World world(state.range(0) != 0);
  // Notice objects are made ahead, outside the timing, a batch at a time.
  std::vector<std::unique_ptr<ZL_IncomingMessage>> batch;
  size_t next = 0;
  int n = 0;
  for (auto _ : state) {
    if (next == batch.size()) {
      state.PauseTiming();
      batch.clear();
      for (int i = 0; i < 1000; ++i) batch.push_back(Notice(++n));
      next = 0;
      // Keep the message list from growing without end: the host reads it.
      world.store.message_list.Clear();
      state.ResumeTiming();
    }
    world.client.HandlePbMsg(0, NOTICE_OBJECT_ID, batch[next++].release());
  }
}
BENCHMARK(BM_HandlePushedChat)->ArgName("log_quiet")->Arg(0)->Arg(1);

void BM_NoticeJsonAlone(benchmark::State& state) {
  std::unique_ptr<ZL_IncomingMessage> notice = Notice(1);
  for (auto _ : state) {
    std::string json = MessageToJsonWithPayload(notice->frame, notice->chat);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_NoticeJsonAlone);

}  // namespace

BENCHMARK_MAIN();
