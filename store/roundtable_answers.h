// The local answers built from round tables: roundtable_info and
// roundtable_list, each returned as the UTF-8 JSON text for the host
// (local_answer.h).
#ifndef ZELANI_STORE_ROUNDTABLE_ANSWERS_H_
#define ZELANI_STORE_ROUNDTABLE_ANSWERS_H_

#include <string>

#include "store/roundtables.h"

// One round table with its members ("members_info" only when it has any).
std::string RoundtableInfoToJson(const RoundtableRecord& record);

// Every round table without members, under "data" inside "data"; the outer
// "data" is null when there are none. "show_id" and "creater" are decimal
// text here, numbers in roundtable_info: hosts read them so.
std::string RoundtableListToJson(const RoundtableList& list);

#endif  // ZELANI_STORE_ROUNDTABLE_ANSWERS_H_
