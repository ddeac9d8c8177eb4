// What both notice fuzz targets run on: per input a fresh store, as after a
// small first download (two friends in one group, a round table with the
// user and a friend, a recent contact and a cached history row), a client
// over it with no session and no log file, and the checking host
// (fuzz_host.h).
#ifndef ZELANI_TESTS_CORE_NOTICE_FUZZ_BENCH_H_
#define ZELANI_TESTS_CORE_NOTICE_FUZZ_BENCH_H_

#include <memory>
#include <vector>

#include "core/client.h"
#include "core/logger.h"
#include "store/local_store.h"
#include "tests/core/fuzz_host.h"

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
