#include "core/held_slots.h"

#include <exception>
#include <utility>

#include "core/client.h"

HeldSlots::HeldSlots(CZLClient& client, const char* where)
    : client_(client), where_(where), joined_(client.holding_ != nullptr) {
  if (!joined_) client_.holding_ = this;
}

HeldSlots::~HeldSlots() { Release(); }

void HeldSlots::Release() {
  if (joined_ || released_) return;
  released_ = true;
  client_.holding_ = nullptr;
  list_changes_ = client_.store().message_list.changes();
  // Our own list: a nested scope holds in its own.
  std::vector<std::function<void()>> calls = std::move(calls_);
  for (const std::function<void()>& call : calls) {
    // Each held call is made, whatever an earlier one threw.
    try {
      call();
    } catch (const std::exception& e) {
      client_.log().Write(2, "[%s] %s", where_, e.what());
    } catch (...) {
      client_.log().Write(2, "[%s] unknown exception", where_);
    }
  }
}

bool HeldSlots::ListChanged() const { return client_.store().message_list.changes() != list_changes_; }
