// A client over a store and a log of the test's own, with a recording host,
// for handing notice objects through HandlePbMsg as the host would.
#ifndef ZELANI_TESTS_CORE_NOTICE_TEST_UTIL_H_
#define ZELANI_TESTS_CORE_NOTICE_TEST_UTIL_H_

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/client.h"
#include "core/incoming_message.h"
#include "core/logger.h"
#include "core/notice_types.h"
#include "store/local_store.h"
#include "tests/core/recording_host.h"

struct NoticeBench {
  static std::string TempDir() {
    char tmpl[] = "/tmp/zl_notice_XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }

  NoticeBench() : dir(TempDir()), log(dir), client(&store, &log) {
    store.SetAccount(1000, "a", "b", "c", 0, "d");
    client.SetHost(&host);
  }

  // A notice object as the receiver makes it, handed back by the host.
  void Hand(int32_t mt, const google::protobuf::Message* body) {
    auto notice = std::make_unique<ZL_IncomingMessage>();
    notice->frame.set_mt(mt);
    if (body != nullptr) {
      notice->frame.set_body(body->SerializeAsString());
      notice->Notice()->CopyFrom(*body);
    }
    client.HandlePbMsg(0, NOTICE_OBJECT_ID, notice.release());
  }

  std::string LogText() const {
    std::ifstream in(log.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir;
  LocalStore store;
  Logger log;
  RecordingHost host;
  CZLClient client;
};

#endif  // ZELANI_TESTS_CORE_NOTICE_TEST_UTIL_H_
