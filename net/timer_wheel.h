// The network thread's timer wheel: 100 slots of 10 ms, counted at absolute
// multiples of 10 ms of the tick clock (carried on past its 32-bit wrap). Each slot holds a chain of buckets
// whose turns (further full turns of the wheel before the bucket is due)
// are delta-coded along the chain; a bucket lists the operations that fall
// due together. Operations without time-out wait in a list of their own
// (slot -1). The wheel lives on the network thread and has no lock.
#ifndef ZELANI_NET_TIMER_WHEEL_H_
#define ZELANI_NET_TIMER_WHEEL_H_

#include <stdint.h>

#include "net/linked_list.h"

struct NetOperation;

constexpr int kTimerSlots = 100;
constexpr uint32_t kTimerTickMs = 10;
constexpr uint32_t kTimerNoTimeout = 0xFFFFFFFFu;
constexpr int16_t kTimerSlotNone = -1;  // the list without time-out
constexpr int16_t kTimerSlotAny = -2;   // search every slot, then that list

// 0 when the two operations match.
typedef int (*TimerMatch)(const NetOperation* a, const NetOperation* b);

// The clock the wheel reads; the system's tick count unless a test sets
// another before timer_wheel_init (null restores the system's).
typedef uint32_t (*TimerTickSource)();
void timer_wheel_set_tick_source(TimerTickSource source);

int timer_wheel_init();
int timer_wheel_uninit();
// Adds the ticks crossed since the last reading to the pending ticks. A
// clock that moved backwards is ignored until it passes the last reading.
int timer_wheel_update_clock();
// Files `op` to fall due at the last multiple of 10 ms not later than the
// last reading + `timeout_ms` (kTimerNoTimeout: never); its slot goes to
// *slot. 0 or the allocator's code, which leaves the operation unfiled.
int timer_wheel_add(uint32_t timeout_ms, NetOperation* op, int16_t* slot);
// Moves every operation that has fallen due to the end of `due`.
int timer_wheel_collect(LinkedList* due);
// Removes the first entry in `slot` that matches `op` and reports it
// through `found` (null when none matched; `found` may be null). 2548 for a
// slot other than 0 to 99, -1 and -2.
int timer_wheel_remove(const NetOperation* op, TimerMatch match, int16_t slot, NetOperation** found);
// The last clock reading.
uint32_t timer_wheel_now();

#endif  // ZELANI_NET_TIMER_WHEEL_H_
