// The operation bodies that I/O threads run, indexed by the low byte of the
// operation code. A body takes the operation's target and a flag: on entry
// 1 for a first attempt and 0 for a further one (its device became ready);
// on return 1 when the operation is finished and 0 when it must wait. It
// returns the operation's result.
#ifndef ZELANI_NET_OP_BODY_H_
#define ZELANI_NET_OP_BODY_H_

#include "net/net_operation.h"

typedef int (*OpBody)(OpTarget* target, int* flag);

constexpr int kOpBodyCount = 11;

// Runs the body of the target's code: 0 for code 0, 2049 for an index
// above 11 or one without a body.
int io_run_operation(OpTarget* target, int* flag);

#endif  // ZELANI_NET_OP_BODY_H_
