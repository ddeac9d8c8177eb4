// What command results do to the client and the store, one handler per
// command that has one (the command table names them). Each runs on the
// host's thread inside HandlePbMsg, before the result goes to the host, and
// does nothing to the store with a failed result (`state` false, which a
// time-out and a damaged response also give). The handlers of the first
// download are in first_download.h.
#ifndef ZELANI_CORE_RESULT_HANDLERS_H_
#define ZELANI_CORE_RESULT_HANDLERS_H_

class CZLClient;
class CZLMsg;

// Sets the signed-in flag, unless a connection event the host handed back
// before this answer outlived it.
void OnSigninResult(CZLClient& client, CZLMsg& command);
// What the sign-in starts, behind its answer: a first download that was
// asked for before sign-in, whose refused sends may answer waiting queries.
// The host has the sign-in's answer before any of those, so a connection
// event it hands back from within one comes after the answer.
void StartDownloadAskedBeforeSignin(CZLClient& client, CZLMsg& command);

// The sent message becomes its conversation's last one, and joins the
// cached history of a conversation the cache holds.
void OnSendMessageResult(CZLClient& client, CZLMsg& command);
// A history page for the last messages is cached.
void OnListHistoryResult(CZLClient& client, CZLMsg& command);
// Each non-empty id of the request joins, or leaves, the recent contacts:
// a round table for an id beginning with 'T', else a one-to-one chat.
void OnAddContactResult(CZLClient& client, CZLMsg& command);
void OnDelContactResult(CZLClient& client, CZLMsg& command);
// The online flag of each listed user the store knows.
void OnGetStatusResult(CZLClient& client, CZLMsg& command);
// A profile: the own one (the host hears of the own face each time, and
// the get_self_user_info queries are answered) or another user's. Also a
// failed one tells the first download that its request came back.
void OnGetUserInfoResult(CZLClient& client, CZLMsg& command);
// A friend's details; an unknown friend joins the response's group.
void OnGetFriendResult(CZLClient& client, CZLMsg& command);
// The details and members of a round table the store lists.
void OnRoundtableInfoResult(CZLClient& client, CZLMsg& command);

#endif  // ZELANI_CORE_RESULT_HANDLERS_H_
