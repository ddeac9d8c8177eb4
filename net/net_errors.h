// Result codes of the network layer. 0 is success; every function that
// passes a callee's code on turns the internal general failure into -1.
// Operation callbacks receive -1 for a time-out and -2 for a cancel.
#ifndef ZELANI_NET_NET_ERRORS_H_
#define ZELANI_NET_NET_ERRORS_H_

#include <stdint.h>

enum NetError : int {
  ERR_FAILED = -1,
  ERR_CANCELLED = -2,
  ERR_INTERNAL = 0x0FFFFFFF,

  // Allocator and general.
  ERR_NO_ROOM = 1025,        // heap exhausted; a buffer or table too small
  ERR_OUT_OF_MEMORY = 1026,
  ERR_SLAB_CLASS_SMALL = 1027,  // a class with elements holds under 4096 bytes
  ERR_SLAB_FEW_PAGES = 1028,    // an allocator of fewer than 2 pages

  // Containers.
  ERR_QUEUE_FULL = 1124,
  ERR_MAP_DUPLICATE = 1274,
  ERR_MAP_NOT_FOUND = 1324,
  ERR_HEAD_NODE = 1374,

  // Platform services.
  ERR_SHORT_BUFFER = 1424,
  ERR_INVALID_ARG = 1624,
  ERR_SOCKET_LIBRARY = 1726,  // the system socket library did not start
  ERR_NOT_DOTTED = 1924,

  // Operations and timers.
  ERR_BAD_OPERATION = 2049,
  ERR_NO_CALLBACK = 2050,
  ERR_WRONG_DEVICE = 2058,

  // Device queues.
  ERR_DEVICE_STATE = 2148,  // a post of a busy operation, a cancel of one not on the device

  // Socket poller.
  ERR_POLLER_NO_SOCKET = 2149,    // a cancel for a socket without operations on the poller
  ERR_POLLER_EMPTY_QUEUE = 2150,  // a socket reported ready or failed with nothing queued (fatal)
  ERR_POLLER_BAD_STATE = 2151,    // a request in an unexpected state (fatal)
  ERR_POLLER_BAD_CODE = 2152,     // an operation code that is not a socket code (fatal)

  // Transfers.
  ERR_PEER_CLOSED = 2249,
  ERR_END_OF_FILE = 2298,

  // Event sets.
  ERR_SET_FULL = 2349,
  ERR_SET_ENTRY = 2350,     // already in the set (add), not in it (modify, remove)
  ERR_SET_NO_READY = 2351,  // no further ready entry

  // Timers.
  ERR_TIMER_SLOT = 2548,

  // Name lookup and I/O threads.
  ERR_HOST_NOT_FOUND = 2750,
  ERR_THREAD_STUCK = 2751,  // an I/O thread did not stop in time; its records stay alive

  // Files and threads.
  ERR_FILE_SIZE = 3172,
  ERR_DISK_FULL = 3173,
  ERR_THREAD_RUNNING = 3672,

  // Socket interface.
  ERR_SOCK_NO_RECORD = 12289,  // no callback record, lookup request or lookup list left
  ERR_SOCK_ARGUMENT = 12290,   // a missing argument, a host of 2 characters or fewer, an empty send

  // Message connection.
  ERR_HOST_TOO_LONG = 21505,
  ERR_NO_SUCH_CONNECTION = 21506,
  ERR_NOT_TCP = 21509,
  ERR_SEND_QUEUE_FULL = 21510,
  ERR_BAD_FRAME = 21511,  // oversized, wrong magic, undecryptable or empty body
  ERR_NOT_SIGNED_IN = 21512,  // a frame other than a sign-in before a sign-in succeeded
};

// Events the connection and the session report to the client.
enum : int {
  EVENT_FRAME_RECEIVED = 0,         // an answer or a pushed notice arrived
  EVENT_CONNECTION_LOST = 0x6401,   // connect, send or receive failed, a bad frame, or
                                    // three unanswered keep-alives
  EVENT_COMMAND_TIMEOUT = 0x6402,   // a command got no answer in time
  EVENT_PEER_CLOSED = 0x6403,       // the server closed the connection
};

// The sequence a connection event carries instead of a command's: none was
// in flight, or the server closed the connection. Neither numbers a command.
constexpr uint32_t kSequenceNone = 0;
constexpr uint32_t kSequencePeerClosed = 0xFFFFFFFFu;

// The code to hand to a caller: the internal general failure becomes -1.
inline int net_public_code(int code) { return code == ERR_INTERNAL ? ERR_FAILED : code; }

#endif  // ZELANI_NET_NET_ERRORS_H_
