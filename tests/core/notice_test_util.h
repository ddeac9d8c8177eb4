// A client over a store and a log of the test's own, with a recording host,
// for handing notice objects through HandlePbMsg as the host would.
#ifndef ZELANI_TESTS_CORE_NOTICE_TEST_UTIL_H_
#define ZELANI_TESTS_CORE_NOTICE_TEST_UTIL_H_

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/client.h"
#include "core/incoming_message.h"
#include "core/logger.h"
#include "core/notice_types.h"
#include "store/local_store.h"
#include "tests/core/recording_host.h"

// The host's calls other than command events, one line each, in order; the
// record is cleared.
inline std::vector<std::string> TakeLines(RecordingHost& host) {
  std::vector<std::string> lines;
  for (const HostCall& c : host.Calls()) {
    switch (c.slot) {
      case 1:
        lines.push_back("total " + std::to_string(c.a));
        break;
      case 3:
        lines.push_back("signal");
        break;
      case 5:
        lines.push_back("result " + std::to_string(c.a) + " " + std::to_string(c.b) + " " + c.text +
                        " " + c.json);
        break;
      case 6:
        lines.push_back("notice " + c.json);
        break;
      case 7:
        lines.push_back("face " + c.text);
        break;
      case 8: {
        // face|title|content
        std::string rest = c.json;
        const size_t a = rest.find('|');
        const size_t b = rest.find('|', a + 1);
        lines.push_back("alert " + std::to_string(c.a) + " [" + c.text + "] [" + rest.substr(0, a) +
                        "] [" + rest.substr(a + 1, b - a - 1) + "] [" + rest.substr(b + 1) + "]");
        break;
      }
      default:
        break;
    }
  }
  host.Clear();
  return lines;
}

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
