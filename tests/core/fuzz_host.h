// The host of the fuzz targets: keeps the command events for handing back,
// and checks every text it is given. JSON must parse as strict UTF-8 JSON,
// every other text must be UTF-8; anything else aborts with the text.
#ifndef ZELANI_TESTS_CORE_FUZZ_HOST_H_
#define ZELANI_TESTS_CORE_FUZZ_HOST_H_

#include <jansson.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/os_codepage.h"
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
  void OnJsonResult(int, int, const char* callback, const char* json) override {
    Text(callback);
    Json(json);
    results.emplace_back(callback, json);
  }
  void OnNotice(const char* json) override { Json(json); }
  void OnOwnFaceChanged(const char* face) override { Text(face); }
  void OnMessageAlert(int, const char* id, const char* face, const char* title, const char* content) override {
    Text(id), Text(face), Text(title), Text(content);
  }

  std::vector<Event> events;
  std::vector<std::pair<std::string, std::string>> results;  // callback, JSON

 private:
  static void Json(const char* text) {
    json_error_t error;
    json_t* root = json_loads(text, 0, &error);
    if (root == nullptr) {
      fprintf(stderr, "host JSON is not strict UTF-8 JSON (%s): %s\n", error.text, text);
      abort();
    }
    json_decref(root);
  }
  static void Text(const char* text) {
    if (!os_is_utf8(text, strlen(text))) {
      fprintf(stderr, "host text is not UTF-8: %s\n", text);
      abort();
    }
  }
};

#endif  // ZELANI_TESTS_CORE_FUZZ_HOST_H_
