// The operation record of the network layer. Everything asynchronous (a
// timer, a socket transfer, a file operation, a host-name lookup) is a
// NetOperation: posted to the network thread, filed in the timer wheel under
// its time-out, handed to the I/O thread of its device kind and given back
// as a completion, after which its callback runs on the network thread.
//
// The network thread owns every field. An I/O thread touches an operation
// only while it holds it between a fetch from its device queue and the
// completion, and then only the target, the parameter block, the result and
// (read-only) the state, which the network thread may change meanwhile to
// cancel it; the state is therefore read and written with op_state_load and
// op_state_store wherever two threads meet.
#ifndef ZELANI_NET_NET_OPERATION_H_
#define ZELANI_NET_NET_OPERATION_H_

#include <stdint.h>

typedef uint32_t OperationId;

// Device kinds.
constexpr uint16_t kDeviceNone = 0;  // timers and name lookups
constexpr uint16_t kDeviceFile = 512;
constexpr uint16_t kDeviceTcp = 1024;
constexpr uint16_t kDeviceUdp = 2048;

// Operation codes: the device kind plus an index; the low byte indexes the
// parameter and body tables.
constexpr uint16_t kOpTimer = 0;
constexpr uint16_t kOpNameLookup = 1;
constexpr uint16_t kOpConnectAny = 1025;
constexpr uint16_t kOpAccept = 1026;
constexpr uint16_t kOpRecv = 1027;
constexpr uint16_t kOpSend = 1028;
constexpr uint16_t kOpRecvFrom = 2053;
constexpr uint16_t kOpSendTo = 2054;
constexpr uint16_t kOpConnect = 3079;
constexpr uint16_t kOpFileOpen = 520;
constexpr uint16_t kOpFileRead = 521;
constexpr uint16_t kOpFileWrite = 522;
constexpr uint16_t kOpFileClose = 523;

inline int op_code_index(uint16_t code) { return code & 0xFF; }

// What a poster describes and what the callback receives back.
struct OpTarget {
  intptr_t device_handle;  // the socket, the file handle, or a timer's user value
  uint16_t marker;         // every poster sets 2
  uint16_t kind;           // device kind
  uint16_t code;           // operation code
  uint16_t ops_left;       // cleared when copied; the socket poller stores the socket's operations left
  void* params;            // the parameter block
  void* context;
};

// Runs on the network thread; the return value is ignored. The result is 0
// or the device's result, -1 for a time-out, -2 for a cancel.
typedef int (*NetTimerCallback)(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);

// Low seven bits of the state.
constexpr uint8_t kOpDispatched = 0;
constexpr uint8_t kOpQueued = 1;   // posted to a device
constexpr uint8_t kOpRunning = 2;  // taken by a device
constexpr uint8_t kOpCancelled = 3;
constexpr uint8_t kOpTimedOut = 4;
constexpr uint8_t kOpStateMask = 0x7F;
// Bit 7: a cancel was asked while the operation was already due.
constexpr uint8_t kOpCancelWhileDue = 0x80;

struct NetOperation {
  NetTimerCallback callback;  // a cancel record holds -1 (one id) or -2 (a device)
  OpTarget target;
  OperationId id;        // in a cancel-one record: the id to cancel
  uint32_t timeout_ms;   // 0xFFFFFFFF for none, 0 for at once
  int16_t repeats;       // completions still to come; -1 for ever
  int16_t slot;          // timer-wheel slot 0 to 99, or -1 for none
  uint8_t device_count;  // posts to a device queue not yet taken back
  uint8_t state;
  int16_t result;     // stored by the device
  void* device_link;  // kept by the device side
  uint32_t start_tick;
};

inline uint8_t op_state_load(const NetOperation* op) {
  return static_cast<uint8_t>(__atomic_load_n(&op->state, __ATOMIC_ACQUIRE) & kOpStateMask);
}

// Replaces the low seven bits; bit 7 stays.
inline void op_state_store(NetOperation* op, uint8_t state) {
  uint8_t high = static_cast<uint8_t>(__atomic_load_n(&op->state, __ATOMIC_RELAXED) & kOpCancelWhileDue);
  __atomic_store_n(&op->state, static_cast<uint8_t>(high | (state & kOpStateMask)), __ATOMIC_RELEASE);
}

// On a device: queued or running.
inline bool op_state_on_device(uint8_t state) { return state == kOpQueued || state == kOpRunning; }
inline bool op_state_stopped(uint8_t state) { return state == kOpCancelled || state == kOpTimedOut; }

#endif  // ZELANI_NET_NET_OPERATION_H_
