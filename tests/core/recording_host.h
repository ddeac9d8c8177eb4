// A host object for tests: keeps every slot call in order, with the thread
// it came on, and lets a test wait for command events.
#ifndef ZELANI_TESTS_CORE_RECORDING_HOST_H_
#define ZELANI_TESTS_CORE_RECORDING_HOST_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zelani/host.h"

struct HostCall {
  int slot;  // 1 to 8, in the order of the table
  int a = 0, b = 0;
  std::string text;  // the callback, or the first text of the call
  std::string json;  // OnJsonResult's JSON, or the rest of the texts
  MsgWrap* object = nullptr;
  std::thread::id thread;
};

inline HostCall MakeCall(int slot, int a = 0, int b = 0, std::string text = std::string(),
                         std::string json = std::string()) {
  HostCall c;
  c.slot = slot;
  c.a = a;
  c.b = b;
  c.text = std::move(text);
  c.json = std::move(json);
  return c;
}

class RecordingHost final : public HostCallback {
 public:
  void OnUnreadTotal(int total) override { Add(MakeCall(1, total)); }
  void Reserved() override { Add(MakeCall(2)); }
  void OnExtensionSignal() override { Add(MakeCall(3)); }
  void OnCommandEvent(int event, int id, MsgWrap* object) override {
    HostCall c = MakeCall(4, event, id);
    c.object = object;
    Add(c);
  }
  void OnJsonResult(int cookie1, int cookie2, const char* callback, const char* json) override {
    Add(MakeCall(5, cookie1, cookie2, callback, json));
  }
  void OnNotice(const char* json) override { Add(MakeCall(6, 0, 0, "", json)); }
  void OnOwnFaceChanged(const char* face) override { Add(MakeCall(7, 0, 0, face)); }
  void OnMessageAlert(int type, const char* id, const char* face, const char* title,
                      const char* content) override {
    Add(MakeCall(8, type, 0, id, std::string(face) + "|" + title + "|" + content));
  }

  std::vector<HostCall> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<HostCall> Calls(int slot) {
    std::vector<HostCall> out;
    for (const HostCall& c : Calls()) {
      if (c.slot == slot) out.push_back(c);
    }
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  // Waits for the n-th command event (counted from 1) and returns it.
  bool WaitForEvent(size_t n, HostCall* out, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return Events().size() >= n; };
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) return false;
    *out = Events()[n - 1];
    return true;
  }

 private:
  std::vector<HostCall> Events() const {
    std::vector<HostCall> out;
    for (const HostCall& c : calls_) {
      if (c.slot == 4) out.push_back(c);
    }
    return out;
  }
  void Add(HostCall call) {
    call.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<HostCall> calls_;
};

#endif  // ZELANI_TESTS_CORE_RECORDING_HOST_H_
