// A host object for tests that keeps every slot call, in order, as one line
// of text, and the objects handed to its command event slot.
#ifndef ZELANI_TESTS_CORE_RECORDING_HOST_H_
#define ZELANI_TESTS_CORE_RECORDING_HOST_H_

#include <mutex>
#include <string>
#include <vector>

#include "zelani/host.h"

class RecordingHost : public HostCallback {
 public:
  struct Event {
    int event;
    int id;
    MsgWrap* object;
  };

  void OnUnreadTotal(int total) override { Add("total " + std::to_string(total)); }
  void OnExtensionSignal() override { Add("signal"); }
  void OnCommandEvent(int event, int id, MsgWrap* object) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back({event, id, object});
  }
  void OnJsonResult(int cookie1, int cookie2, const char* callback, const char* json) override {
    Add("result " + std::to_string(cookie1) + " " + std::to_string(cookie2) + " " + callback + " " +
        json);
  }
  void OnNotice(const char* json) override { Add(std::string("notice ") + json); }
  void OnOwnFaceChanged(const char* face) override { Add(std::string("face ") + face); }
  void OnMessageAlert(int type, const char* id, const char* face, const char* title,
                      const char* content) override {
    Add("alert " + std::to_string(type) + " [" + id + "] [" + face + "] [" + title + "] [" +
        content + "]");
  }

  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  std::vector<Event> TakeEvents() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Event> out;
    out.swap(events_);
    return out;
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }

  std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<Event> events_;
};

#endif  // ZELANI_TESTS_CORE_RECORDING_HOST_H_
