// SpeedMeter: bytes per second over the last 3 seconds, kept as 6 buckets
// of 500 ms slots. Slots are counted from the meter's own readings of the
// tick clock, so the rate stays right when the 32-bit tick count wraps.
// The window covers at most the 6 slots before its end.
#ifndef ZELANI_NET_SPEED_METER_H_
#define ZELANI_NET_SPEED_METER_H_

#include <stdint.h>

constexpr uint32_t kSpeedSlotMs = 500;
constexpr uint32_t kSpeedBuckets = 6;

struct SpeedMeter {
  uint32_t first;                   // first slot of the window
  uint32_t end;                     // the slot after the window's last
  uint32_t buckets[kSpeedBuckets];  // the bytes of slot s in bucket s % 6
  uint32_t last_tick;               // the clock at the last reading
  uint32_t slot_ms;                 // how far into the current slot that reading was
};

// The window is the current slot alone.
int speed_meter_init(SpeedMeter* meter);
// Adds to the current slot's bucket.
int speed_meter_add(SpeedMeter* meter, uint32_t bytes);
// The bytes of the window's slots x 1000 / (its slots x 500).
int speed_meter_rate(SpeedMeter* meter, uint32_t* out);

// The clock the meters read; the system's tick count unless a test sets
// another (null restores the system's).
typedef uint32_t (*SpeedTickSource)();
void speed_meter_set_tick_source(SpeedTickSource source);

#endif  // ZELANI_NET_SPEED_METER_H_
