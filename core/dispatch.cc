// CZLClient::Dispatch: what each host keyword does. The 52 keywords form one
// table, compared exactly and in its order. A keyword is sent to the server
// through its command's sender, answered from the store (or queued until
// its data is in), answered from the store when it can be and sent
// otherwise, or ignored. Every local answer goes to the host's result slot
// with the query's own cookies and callback, also an empty callback.
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/call_param.h"
#include "core/client.h"
#include "core/command_table.h"
#include "core/waiting_queries.h"
#include "store/local_search.h"
#include "store/local_store.h"
#include "store/roundtable_answers.h"
#include "store/user_answers.h"

namespace {

struct Query {
  const std::string& call_param;
  const std::string& callback;
  int32_t cookie1;
  int32_t cookie2;
};

enum class Route { kSent, kLocal, kLocalFirst, kIgnored };

// A local or local-first keyword: true when the query was answered, queued
// or dropped, false when it goes to the server.
using LocalAnswer = bool (*)(CZLClient& client, const Query& query);

void Answer(CZLClient& client, const Query& query, std::string json) {
  client.HostJsonResult(query.cookie1, query.cookie2, query.callback, std::move(json));
}

void Queue(std::vector<DeferredQuery>& queue, const Query& query, bool keep_param) {
  DeferredQuery waiting;
  waiting.cookie1 = query.cookie1;
  waiting.cookie2 = query.cookie2;
  if (keep_param) waiting.call_param = query.call_param;
  waiting.callback = query.callback;
  queue.push_back(std::move(waiting));
}

// A list answered from the store once its data is in, queued until then.
template <bool (*Ready)(CZLClient&), std::string (*Build)(CZLClient&),
          std::vector<DeferredQuery> CZLClient::*Waiting>
bool AnswerOrQueue(CZLClient& client, const Query& query) {
  if (Ready(client)) {
    Answer(client, query, Build(client));
  } else {
    Queue(client.*Waiting, query, false);
  }
  return true;
}

constexpr LocalAnswer UnitedContactList =
    &AnswerOrQueue<UnitedContactListReady, UnitedContactListAnswer, &CZLClient::united_contact_list_queue_>;
constexpr LocalAnswer RoundtableList =
    &AnswerOrQueue<RoundtableListReady, RoundtableListAnswer, &CZLClient::roundtable_list_queue_>;
constexpr LocalAnswer GroupList = &AnswerOrQueue<GroupListReady, GroupListAnswer, &CZLClient::group_list_queue_>;
constexpr LocalAnswer SelfUserInfo =
    &AnswerOrQueue<SelfUserInfoReady, SelfUserInfoAnswer, &CZLClient::self_user_info_queue_>;

bool FriendList(CZLClient& client, const Query& query) {
  if (FriendListReady(client)) {
    Answer(client, query, FriendListAnswer(client, query.call_param));
  } else {
    // Its filters apply when it is answered.
    Queue(client.friend_list_queue_, query, true);
  }
  return true;
}

// Never waits and never sends.
bool SearchLocal(CZLClient& client, const Query& query) {
  CallParam param = ReadCallParam(query.call_param);
  Answer(client, query, SearchLocalByKeyword(client.store(), param.keyword.value_or(std::string())));
  return true;
}

// The local-first keywords do nothing when their parameters do not parse
// or (list_history aside) lack their key.

bool ListHistory(CZLClient& client, const Query& query) {
  CallParam param = ReadCallParam(query.call_param);
  if (!param.parsed) return true;
  // Conversations are cached under their keys in the ANSI code page.
  const std::string key = Utf8ToAnsi(param.to_id.value_or(std::string()));
  std::string json;
  if (!client.store().history_cache.HistoryListToJson(key, param.start.value_or(-1), param.limit.value_or(0),
                                                      &json)) {
    return false;
  }
  Answer(client, query, std::move(json));
  return true;
}

bool RoundtableInfo(CZLClient& client, const Query& query) {
  CallParam param = ReadCallParam(query.call_param);
  if (!param.tid) return true;
  const RoundtableRecord* table = client.store().FindRoundtable(Utf8ToAnsi(*param.tid));
  if (table == nullptr || table->name.empty() || table->face_l.empty()) return false;
  Answer(client, query, RoundtableInfoToJson(*table));
  return true;
}

bool GetFriend(CZLClient& client, const Query& query) {
  CallParam param = ReadCallParam(query.call_param);
  if (!param.friend_id) return true;
  const UserRecord* user = client.store().FindUser(*param.friend_id);
  if (user == nullptr || user->user_name.empty() || user->face.empty() || user->group_id == kNoGroup) {
    return false;
  }
  Answer(client, query, FriendInfoToJson(*user));
  return true;
}

bool GetUserInfo(CZLClient& client, const Query& query) {
  CallParam param = ReadCallParam(query.call_param);
  if (!param.user_id) return true;
  const UserRecord* user = client.store().FindUser(*param.user_id);
  if (user == nullptr || !user->HasProfile()) return false;
  Answer(client, query, UserInfoToJson(*user));
  return true;
}

struct KeywordRow {
  const char* keyword;
  Route route;
  LocalAnswer answer;  // local and local-first keywords
};

// clang-format off
const KeywordRow kKeywords[] = {
    {"signin",                       Route::kSent,       nullptr},
    {"signout",                      Route::kSent,       nullptr},
    {"sendmsg",                      Route::kSent,       nullptr},
    {"typing",                       Route::kSent,       nullptr},
    {"receive_attachments",          Route::kSent,       nullptr},
    {"get_pic_url",                  Route::kSent,       nullptr},
    {"list_history",                 Route::kLocalFirst, &ListHistory},
    {"set_read",                     Route::kSent,       nullptr},
    {"delete_history",               Route::kSent,       nullptr},
    {"take_back",                    Route::kSent,       nullptr},
    {"clean_friend_history",         Route::kSent,       nullptr},
    {"batch_range_history",          Route::kSent,       nullptr},
    {"search_history",               Route::kSent,       nullptr},
    {"add_contact",                  Route::kSent,       nullptr},
    {"del_contact",                  Route::kSent,       nullptr},
    {"get_status",                   Route::kSent,       nullptr},
    {"united_contact_list",          Route::kLocal,      UnitedContactList},
    {"list_notice",                  Route::kSent,       nullptr},
    {"deal_notice",                  Route::kSent,       nullptr},
    {"delete_notice",                Route::kSent,       nullptr},
    {"deal_all_friend",              Route::kIgnored,    nullptr},
    {"roundtable_create",            Route::kSent,       nullptr},
    {"roundtable_dismiss",           Route::kSent,       nullptr},
    {"roundtable_quit",              Route::kSent,       nullptr},
    {"roundtable_list",              Route::kLocal,      RoundtableList},
    {"roundtable_info",              Route::kLocalFirst, &RoundtableInfo},
    {"roundtable_setting",           Route::kSent,       nullptr},
    {"roundtable_update_members",    Route::kSent,       nullptr},
    {"roundtable_update_memberinfo", Route::kSent,       nullptr},
    {"fix_contact",                  Route::kSent,       nullptr},
    {"set_im_notify",                Route::kSent,       nullptr},
    {"set_voice_listened",           Route::kSent,       nullptr},
    {"nearby",                       Route::kSent,       nullptr},
    {"add_friend",                   Route::kSent,       nullptr},
    {"remove_friend",                Route::kSent,       nullptr},
    {"update_remark",                Route::kSent,       nullptr},
    {"edit_group",                   Route::kSent,       nullptr},
    {"search_user",                  Route::kSent,       nullptr},
    {"get_friend",                   Route::kLocalFirst, &GetFriend},
    {"add_black",                    Route::kSent,       nullptr},
    {"move_group",                   Route::kSent,       nullptr},
    {"group_list",                   Route::kLocal,      GroupList},
    {"friend_list",                  Route::kLocal,      &FriendList},
    {"del_group",                    Route::kSent,       nullptr},
    {"get_user_info",                Route::kLocalFirst, &GetUserInfo},
    {"get_user_face",                Route::kSent,       nullptr},
    {"get_user_setting",             Route::kSent,       nullptr},
    {"set_user_setting",             Route::kSent,       nullptr},
    {"get_user",                     Route::kSent,       nullptr},
    {"set_user_info",                Route::kSent,       nullptr},
    {"get_self_user_info",           Route::kLocal,      SelfUserInfo},
    {"search_local_by_keyword",      Route::kLocal,      &SearchLocal},
};
// clang-format on
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 52, "one row per host keyword");

const KeywordRow* FindKeyword(const std::string& call_type) {
  for (const KeywordRow& row : kKeywords) {
    if (call_type == row.keyword) return &row;
  }
  return nullptr;
}

}  // namespace

SendResult CZLClient::Dispatch(const std::string& call_type, const std::string& call_param,
                               const std::string& callback, int32_t cookie1, int32_t cookie2,
                               std::optional<int32_t> download_run) {
  const KeywordRow* row = FindKeyword(call_type);
  // Nothing goes out for an unknown or ignored keyword, nor for a query
  // answered, queued or dropped here: no result will follow.
  if (row == nullptr || row->route == Route::kIgnored) return SendResult::kRefused;
  const Query query{call_param, callback, cookie1, cookie2};
  if (row->answer != nullptr && row->answer(*this, query)) return SendResult::kRefused;
  const CommandRow* command = FindCommandByKeyword(call_type);
  if (command == nullptr) return SendResult::kRefused;
  return SendCommand(*this, *command, call_type, call_param, callback, cookie1, cookie2, download_run);
}
