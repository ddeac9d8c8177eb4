// The host slots of one event, held while the event changes the store and
// called, in the order the event made them, once its whole effect is in.
// A host may hand events back from within any slot; such a nested event
// then meets the store as handing the events back in order leaves it, and
// what it removes or changes is not undone by the rest of the earlier one.
// The held calls are made only for what still stands: an alert while the
// list still holds its item, and an unread total that is the current one
// once the list has changed since the event's effect was whole.
//
// A scope begun while another one holds joins it: its slots are held in
// the same order behind those already held. A scope begun from within a
// held call (a nested HandlePbMsg or PrepareData) holds its own and makes
// them before it ends, inside that call, so a nested hand-back is never
// deferred.
//
// Host thread only.
#ifndef ZELANI_CORE_HELD_SLOTS_H_
#define ZELANI_CORE_HELD_SLOTS_H_

#include <stdint.h>

#include <functional>
#include <vector>

class CZLClient;

class HeldSlots {
 public:
  // A slot that throws is logged under `where` (the export's name), and
  // the calls after it are still made.
  HeldSlots(CZLClient& client, const char* where);
  // Release(), when not done yet.
  ~HeldSlots();
  HeldSlots(const HeldSlots&) = delete;
  HeldSlots& operator=(const HeldSlots&) = delete;

  // The effect is whole: makes the held calls, in order, each once, and
  // holds nothing more. A scope that joined another leaves them to it.
  void Release();

  void Add(std::function<void()> call) { calls_.push_back(std::move(call)); }

  // The message list has changed since the effect was whole.
  bool ListChanged() const;

 private:
  CZLClient& client_;
  const char* where_;
  const bool joined_;
  bool released_ = false;
  uint64_t list_changes_ = 0;
  std::vector<std::function<void()>> calls_;
};

#endif  // ZELANI_CORE_HELD_SLOTS_H_
