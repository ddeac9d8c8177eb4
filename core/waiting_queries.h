// The local queries that wait for the first download: one queue per
// keyword (group_list, friend_list, roundtable_list, united_contact_list,
// get_self_user_info), each answered in order of arrival, with its JSON
// built at that moment, once its data is in.
//
// A queue is also answered, with what the store holds then, once the step
// of the first download that brings its data has failed; later queries of
// that keyword are then answered at once, until the step is asked again (a
// pause later, at the next PrepareData, or after a new sign-in). So no
// query waits for ever, except on a step that could not go out for want of
// a sign-in: that one waits for the next sign-in's run.
#ifndef ZELANI_CORE_WAITING_QUERIES_H_
#define ZELANI_CORE_WAITING_QUERIES_H_

#include <string>

class CZLClient;

// Whether a query of the keyword is answered now.
bool GroupListReady(CZLClient& client);
bool FriendListReady(CZLClient& client);
bool RoundtableListReady(CZLClient& client);
bool UnitedContactListReady(CZLClient& client);
bool SelfUserInfoReady(CZLClient& client);

// The local answers of the five keywords; friend_list with the filters of
// its own parameters (none when they do not parse).
std::string GroupListAnswer(CZLClient& client);
std::string FriendListAnswer(CZLClient& client, const std::string& call_param);
std::string RoundtableListAnswer(CZLClient& client);
std::string UnitedContactListAnswer(CZLClient& client);
std::string SelfUserInfoAnswer(CZLClient& client);

// Answers every query of the queue and empties it.
void AnswerGroupListQueue(CZLClient& client);
void AnswerFriendListQueue(CZLClient& client);
void AnswerRoundtableListQueue(CZLClient& client);
void AnswerUnitedContactListQueue(CZLClient& client);
void AnswerSelfUserInfoQueue(CZLClient& client);

#endif  // ZELANI_CORE_WAITING_QUERIES_H_
