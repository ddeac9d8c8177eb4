#include "core/waiting_queries.h"

#include <vector>

#include "base/text.h"
#include "core/call_param.h"
#include "core/client.h"
#include "store/recent_contacts.h"
#include "store/roundtable_answers.h"
#include "store/user_answers.h"

namespace {

// Answers every waiting query in order of arrival. The queue is taken
// first: a host that asks again from within its result slot finds it
// empty and its new query is handled afresh.
template <typename Build>
void AnswerQueue(CZLClient& client, std::vector<DeferredQuery>& queue, Build build) {
  // The swap also keeps the loop valid: a query added to the queue during a callback cannot
  // reallocate the vector being walked.
  std::vector<DeferredQuery> waiting;
  waiting.swap(queue);
  for (const DeferredQuery& query : waiting) {
    // The JSON is built inside the loop, so a change made to the store during one turn shows in
    // the answers after it.
    client.HostJsonResult(query.cookie1, query.cookie2, query.callback, build(query));
  }
}

}  // namespace

bool GroupListReady(CZLClient& client) { return client.groups_loaded_ || client.download_.groups_failed; }

bool FriendListReady(CZLClient& client) {
  const DownloadProgress& p = client.download_;
  // A failed group step also counts here, not just a failed friend step; otherwise these queries
  // would stay queued after it.
  return client.friends_loaded_ || p.groups_failed || p.friends_failed;
}

bool RoundtableListReady(CZLClient& client) {
  const DownloadProgress& p = client.download_;
  // As with the friend list, a failure of the group step releases these queries too.
  return client.roundtables_loaded_ || p.groups_failed || p.roundtables_failed;
}

// The download's contact step has ended: the server's list is in and the
// profiles it asked for are back, or the step or one before it failed.
// Contacts the session made itself before that are not the list.
bool UnitedContactListReady(CZLClient& client) {
  const DownloadProgress& p = client.download_;
  return p.ContactsSettled() || p.groups_failed || p.roundtables_failed || p.contacts_failed;
}

bool SelfUserInfoReady(CZLClient& client) { return client.self_loaded_ || client.download_.self_failed; }

std::string GroupListAnswer(CZLClient& client) { return GroupListToJson(client.store().friend_groups); }

std::string FriendListAnswer(CZLClient& client, const std::string& call_param) {
  CallParam param = ReadCallParam(call_param);
  FriendListFilter filter;
  filter.group_id = param.group_id;
  // Without a keyword the filter keeps its default; a given one is converted from UTF-8 to ANSI
  // before it filters.
  if (param.keyword) filter.keyword = Utf8ToAnsi(*param.keyword);
  filter.start = param.start;
  filter.limit = param.limit;
  return FriendListToJson(client.store().friend_groups, filter);
}

std::string RoundtableListAnswer(CZLClient& client) { return RoundtableListToJson(client.store().roundtables); }

std::string UnitedContactListAnswer(CZLClient& client) { return UnitedContactListToJson(client.store()); }

std::string SelfUserInfoAnswer(CZLClient& client) { return SelfUserInfoToJson(client.store().own_user); }

void AnswerGroupListQueue(CZLClient& client) {
  AnswerQueue(client, client.group_list_queue_, [&client](const DeferredQuery&) { return GroupListAnswer(client); });
}

void AnswerFriendListQueue(CZLClient& client) {
  // Each waiting query carries its own parameters, so two entries of this queue can get different
  // lists. The lambda's reference to client is used only during this call.
  AnswerQueue(client, client.friend_list_queue_,
              [&client](const DeferredQuery& query) { return FriendListAnswer(client, query.call_param); });
}

void AnswerRoundtableListQueue(CZLClient& client) {
  AnswerQueue(client, client.roundtable_list_queue_,
              [&client](const DeferredQuery&) { return RoundtableListAnswer(client); });
}

void AnswerUnitedContactListQueue(CZLClient& client) {
  AnswerQueue(client, client.united_contact_list_queue_,
              [&client](const DeferredQuery&) { return UnitedContactListAnswer(client); });
}

void AnswerSelfUserInfoQueue(CZLClient& client) {
  AnswerQueue(client, client.self_user_info_queue_,
              [&client](const DeferredQuery&) { return SelfUserInfoAnswer(client); });
}
