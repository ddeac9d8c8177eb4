// What both notice fuzz targets run on: per input a fresh store, as after a
// small first download (two friends in one group, a round table with the
// user and a friend, a recent contact and a cached history row), a client
// over it with no session and no log file, and a host that keeps the
// command events for handing back and reads every text it is given.
#ifndef ZELANI_TESTS_CORE_NOTICE_FUZZ_BENCH_H_
#define ZELANI_TESTS_CORE_NOTICE_FUZZ_BENCH_H_

#include <string.h>

#include <memory>
#include <vector>

#include "core/client.h"
#include "core/logger.h"
#include "store/local_store.h"
#include "zelani/host.h"

class FuzzHost : public HostCallback {
 public:
  struct Event {
    int event;
    int id;
    MsgWrap* object;
  };

  void OnUnreadTotal(int) override {}
  void OnExtensionSignal() override {}
  void OnCommandEvent(int event, int id, MsgWrap* object) override { events.push_back({event, id, object}); }
  void OnJsonResult(int, int, const char* callback, const char* json) override { Read(callback), Read(json); }
  void OnNotice(const char* json) override { Read(json); }
  void OnOwnFaceChanged(const char* face) override { Read(face); }
  void OnMessageAlert(int, const char* id, const char* face, const char* title, const char* content) override {
    Read(id), Read(face), Read(title), Read(content);
  }

  std::vector<Event> events;
  size_t read = 0;

 private:
  // Every text must be a readable, terminated string.
  void Read(const char* text) { read += strlen(text); }
};

struct NoticeFuzzBench {
  NoticeFuzzBench() : log("/nonexistent-zl-fuzz-dir/"), client(&store, &log) {
    store.SetAccount(1000, "a", "b", "", 0, "");
    store.own_user.online = true;
    store.friend_groups.AddGroup(1, "g", 2);
    store.friend_groups.total_friends = 2;
    for (int32_t id : {42, 43}) {
      auto user = std::make_unique<UserRecord>();
      user->user_id = id;
      user->group_id = 1;
      user->user_name = "n" + std::to_string(id);
      user->face = "f.png";
      store.friend_groups.FindGroup(1)->AddMember(user, false);
    }
    auto table = std::make_unique<RoundtableRecord>();
    table->tid = "T9";
    table->name = "Nine";
    table->face_l = "t9.png";
    table->AddMember("", true, 1000);
    table->AddMember("", false, 42);
    store.roundtables.AddUnique(table);
    client.SetHost(&host);
  }

  // Hands every queued event back, as the host does on its own thread.
  void HandBack() {
    std::vector<FuzzHost::Event> events;
    events.swap(host.events);
    for (const FuzzHost::Event& e : events) client.HandlePbMsg(e.event, e.id, e.object);
  }

  LocalStore store;
  Logger log;
  FuzzHost host;
  CZLClient client;
};

#endif  // ZELANI_TESTS_CORE_NOTICE_FUZZ_BENCH_H_
