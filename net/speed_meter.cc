/*
 * Counts bytes in a ring of time slots and turns the ring's total into a rate. Adding and reading
 * both call advance first, so idle time empties old buckets even when no bytes arrive. A meter
 * must go through speed_meter_init before either call. The tick source is shared by all meters.
 */
#include "net/speed_meter.h"

#include <atomic>

#include "platform/os_time.h"

namespace {

std::atomic<SpeedTickSource> g_tick_source{os_tick_ms};

uint32_t now() { return g_tick_source.load(std::memory_order_relaxed)(); }

// Moves the window's end to the slot after the current one, clearing the
// buckets of the slots passed.
void advance(SpeedMeter* meter) {
  // Unsigned subtraction keeps the difference right across the 32-bit wrap: from 0xFFFFFFF0 to
  // 0x10 is 32 ms.
  uint32_t reading = now();
  uint32_t elapsed = reading - meter->last_tick;
  // A clock that went backwards moves nothing.
  if (static_cast<int32_t>(elapsed) < 0) elapsed = 0;
  meter->last_tick = reading;
  // With slot_ms 400 and 1250 ms elapsed, the total 1650 passes 3 slots and leaves 150 ms in the
  // new one.
  uint64_t total = uint64_t{meter->slot_ms} + elapsed;
  uint64_t passed = total / kSpeedSlotMs;
  meter->slot_ms = static_cast<uint32_t>(total % kSpeedSlotMs);
  if (passed == 0) return;
  uint32_t cleared = passed < kSpeedBuckets ? static_cast<uint32_t>(passed) : kSpeedBuckets;
  for (uint32_t i = 0; i < cleared; ++i) meter->buckets[(meter->end + i) % kSpeedBuckets] = 0;
  meter->end += static_cast<uint32_t>(passed);
  // The window grows from 1 slot to 6, then slides.
  if (meter->end - meter->first > kSpeedBuckets) meter->first = meter->end - kSpeedBuckets;
}

}  // namespace

int speed_meter_init(SpeedMeter* meter) {
  uint32_t reading = now();
  meter->first = 0;
  meter->end = 1;
  for (uint32_t& bucket : meter->buckets) bucket = 0;
  meter->last_tick = reading;
  meter->slot_ms = reading % kSpeedSlotMs;
  return 0;
}

int speed_meter_add(SpeedMeter* meter, uint32_t bytes) {
  advance(meter);
  meter->buckets[(meter->end - 1) % kSpeedBuckets] += bytes;
  return 0;
}

int speed_meter_rate(SpeedMeter* meter, uint32_t* out) {
  advance(meter);
  uint32_t slots = meter->end - meter->first;
  if (slots == 0) return 0;
  // The unfinished current slot counts as a full 500 ms: 3000 bytes over 3 slots give 2000 per
  // second.
  uint64_t sum = 0;
  for (uint32_t s = meter->first; s != meter->end; ++s) sum += meter->buckets[s % kSpeedBuckets];
  *out = static_cast<uint32_t>(sum * 1000 / (uint64_t{slots} * kSpeedSlotMs));
  return 0;
}

void speed_meter_set_tick_source(SpeedTickSource source) {
  g_tick_source.store(source != nullptr ? source : os_tick_ms, std::memory_order_relaxed);
}
