// What command results do to the client and the store, one handler per
// command that has one (the command table names them). Each runs on the
// host's thread inside HandlePbMsg, before the result goes to the host, and
// does nothing with a failed result (`state` false, which a time-out and a
// damaged response also give).
#ifndef ZELANI_CORE_RESULT_HANDLERS_H_
#define ZELANI_CORE_RESULT_HANDLERS_H_

class CZLClient;
class CZLMsg;

// Sets the signed-in flag and runs a first download that was asked for
// before sign-in.
void OnSigninResult(CZLClient& client, CZLMsg& command);

#endif  // ZELANI_CORE_RESULT_HANDLERS_H_
