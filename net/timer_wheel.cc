#include "net/timer_wheel.h"

#include "net/element_pool.h"
#include "net/net_errors.h"
#include "platform/os_time.h"

namespace {

constexpr uint32_t kBucketPoolCount = 256;

struct TimerBucket {
  uint32_t turns;  // counted from the bucket before it
  LinkedList ops;
  TimerBucket* next;
};

struct TimerWheel {
  TimerBucket* slots[kTimerSlots];
  int cursor;
  uint32_t pending;  // ticks passed but not yet collected
  uint32_t now;      // the last clock reading
  // The same reading counted on past the 32-bit wrap, so that ticks stay
  // 10 ms apart when the tick count wraps.
  uint64_t clock;
  LinkedList untimed;
  ElementPool* pool;
};

TimerWheel g_wheel;
TimerTickSource g_tick_source = os_tick_ms;

void free_bucket(TimerBucket* bucket) { sd_pool_free(g_wheel.pool, bucket); }

// Gives the due buckets of one slot up to `due`. A bucket is due when its
// turns are below `turns`, or equal to them when `inclusive` (the slot the
// cursor arrives on, or any slot at 0 turns); the rest count down by what
// was passed.
void drain_slot(int slot, uint32_t turns, bool inclusive, LinkedList* due) {
  TimerBucket** link = &g_wheel.slots[slot];
  while (*link != nullptr) {
    TimerBucket* bucket = *link;
    bool is_due = bucket->turns < turns || (bucket->turns == turns && (inclusive || turns == 0));
    if (!is_due) {
      bucket->turns -= turns;
      return;
    }
    list_splice(due, &bucket->ops);
    turns -= bucket->turns;
    *link = bucket->next;
    free_bucket(bucket);
  }
}

bool remove_from_list(LinkedList* list, const NetOperation* op, TimerMatch match, NetOperation** found) {
  for (ListNode* node = list_first(list); node != list_end(list); node = node->next) {
    if (match(op, static_cast<const NetOperation*>(node->data)) == 0) {
      if (found != nullptr) *found = static_cast<NetOperation*>(node->data);
      list_erase(list, node);
      return true;
    }
  }
  return false;
}

bool remove_from_slot(int slot, const NetOperation* op, TimerMatch match, NetOperation** found) {
  for (TimerBucket** link = &g_wheel.slots[slot]; *link != nullptr; link = &(*link)->next) {
    TimerBucket* bucket = *link;
    if (!remove_from_list(&bucket->ops, op, match, found)) continue;
    if (list_size(&bucket->ops) == 0) {
      *link = bucket->next;
      if (bucket->next != nullptr) bucket->next->turns += bucket->turns;
      free_bucket(bucket);
    }
    return true;
  }
  return false;
}

}  // namespace

void timer_wheel_set_tick_source(TimerTickSource source) {
  g_tick_source = source != nullptr ? source : os_tick_ms;
}

int timer_wheel_init() {
  int rc = sd_create_pool(sizeof(TimerBucket), kBucketPoolCount, &g_wheel.pool);
  if (rc != 0) return rc;
  for (TimerBucket*& slot : g_wheel.slots) slot = nullptr;
  g_wheel.cursor = 0;
  g_wheel.pending = 0;
  g_wheel.now = g_tick_source();
  g_wheel.clock = g_wheel.now;
  list_init(&g_wheel.untimed);
  return 0;
}

int timer_wheel_uninit() {
  // Buckets beyond the pool came from the allocator: give every bucket and
  // list node back before the pool goes.
  for (TimerBucket*& slot : g_wheel.slots) {
    while (slot != nullptr) {
      TimerBucket* next = slot->next;
      list_clear(&slot->ops);
      free_bucket(slot);
      slot = next;
    }
  }
  list_clear(&g_wheel.untimed);
  sd_destroy_pool(g_wheel.pool);
  g_wheel.pool = nullptr;
  return 0;
}

int timer_wheel_update_clock() {
  uint32_t reading = g_tick_source();
  uint32_t elapsed = reading - g_wheel.now;
  if (static_cast<int32_t>(elapsed) < 0) return 0;
  g_wheel.pending += static_cast<uint32_t>((g_wheel.clock % kTimerTickMs + elapsed) / kTimerTickMs);
  g_wheel.clock += elapsed;
  g_wheel.now = reading;
  return 0;
}

int timer_wheel_add(uint32_t timeout_ms, NetOperation* op, int16_t* slot) {
  if (timeout_ms == kTimerNoTimeout) {
    int rc = list_push_back(&g_wheel.untimed, op);
    if (rc == 0) *slot = kTimerSlotNone;
    return rc;
  }
  // 64-bit sums: a time-out near 2^32 must not wrap.
  uint64_t ticks = (uint64_t{timeout_ms} + g_wheel.clock % kTimerTickMs) / kTimerTickMs;
  uint64_t ahead = ticks + g_wheel.pending;
  uint32_t turns = static_cast<uint32_t>(ahead / kTimerSlots);
  int target = static_cast<int>((g_wheel.cursor + ahead) % kTimerSlots);

  TimerBucket** link = &g_wheel.slots[target];
  while (*link != nullptr && (*link)->turns < turns) {
    turns -= (*link)->turns;
    link = &(*link)->next;
  }
  TimerBucket* bucket = *link;
  if (bucket == nullptr || bucket->turns != turns) {
    void* mem = nullptr;
    int rc = sd_pool_alloc(g_wheel.pool, &mem);
    if (rc != 0) return rc;
    TimerBucket* fresh = static_cast<TimerBucket*>(mem);
    fresh->turns = turns;
    list_init(&fresh->ops);
    fresh->next = bucket;
    if (bucket != nullptr) bucket->turns -= turns;
    *link = fresh;
    bucket = fresh;
  }
  int rc = list_push_back(&bucket->ops, op);
  if (rc != 0) {
    if (list_size(&bucket->ops) == 0) {
      *link = bucket->next;
      if (bucket->next != nullptr) bucket->next->turns += bucket->turns;
      free_bucket(bucket);
    }
    return rc;
  }
  *slot = static_cast<int16_t>(target);
  return 0;
}

int timer_wheel_collect(LinkedList* due) {
  uint32_t p = g_wheel.pending;
  int c = g_wheel.cursor;
  int n = static_cast<int>((c + p) % kTimerSlots);
  int left = (n - c + kTimerSlots) % kTimerSlots;
  uint32_t full_turns = p / kTimerSlots;
  // The slots the cursor leaves have seen one turn more than the others.
  for (int i = 0; i < left; ++i) drain_slot((c + i) % kTimerSlots, full_turns + 1, false, due);
  // The slot the cursor arrives on is due up to and including its turns;
  // after a stall of whole turns that is what keeps its bucket on time.
  drain_slot(n, full_turns, true, due);
  if (full_turns > 0) {
    for (int i = 1; i < kTimerSlots - left; ++i) drain_slot((n + i) % kTimerSlots, full_turns, false, due);
  }
  g_wheel.cursor = n;
  g_wheel.pending = 0;
  return 0;
}

int timer_wheel_remove(const NetOperation* op, TimerMatch match, int16_t slot, NetOperation** found) {
  if (found != nullptr) *found = nullptr;
  if (slot >= 0 && slot < kTimerSlots) {
    remove_from_slot(slot, op, match, found);
    return 0;
  }
  if (slot == kTimerSlotAny) {
    for (int s = 0; s < kTimerSlots; ++s) {
      if (remove_from_slot(s, op, match, found)) return 0;
    }
    remove_from_list(&g_wheel.untimed, op, match, found);
    return 0;
  }
  if (slot == kTimerSlotNone) {
    remove_from_list(&g_wheel.untimed, op, match, found);
    return 0;
  }
  return ERR_TIMER_SLOT;
}

uint32_t timer_wheel_now() { return g_wheel.now; }
