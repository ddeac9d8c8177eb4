// The keywords that local_query_fuzz picks by its first byte (the seed
// maker writes that byte): every keyword the client answers itself or
// first tries to.
#ifndef ZELANI_TESTS_CORE_LOCAL_QUERY_KEYWORDS_H_
#define ZELANI_TESTS_CORE_LOCAL_QUERY_KEYWORDS_H_

#include <stddef.h>

constexpr const char* kLocalQueryKeywords[] = {
    "list_history", "united_contact_list", "roundtable_list", "roundtable_info",       "get_friend",
    "group_list",   "friend_list",         "get_user_info",   "get_self_user_info", "search_local_by_keyword",
};
constexpr size_t kLocalQueryKeywordCount = sizeof(kLocalQueryKeywords) / sizeof(kLocalQueryKeywords[0]);

#endif  // ZELANI_TESTS_CORE_LOCAL_QUERY_KEYWORDS_H_
