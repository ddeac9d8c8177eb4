// search_local_by_keyword: the friends (groups in list order, members in
// member order) and then the round tables whose keyword match holds, as
// {"count":N,"data":[{"face":...,"id":...,"name":...},...]}; "data" is
// null when nothing matches. Only friend-group members and round tables
// are searched, never the own user or other known users.
#ifndef ZELANI_STORE_LOCAL_SEARCH_H_
#define ZELANI_STORE_LOCAL_SEARCH_H_

#include <string>

#include "store/local_store.h"

// `keyword` is UTF-8 (empty when the query has none); the result is the
// UTF-8 JSON text for the host.
std::string SearchLocalByKeyword(const LocalStore& store, const std::string& keyword);

#endif  // ZELANI_STORE_LOCAL_SEARCH_H_
