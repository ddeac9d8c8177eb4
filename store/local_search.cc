#include "store/local_search.h"

#include "base/text.h"
#include "store/local_answer.h"

namespace {

// Static keys: an answer may hold thousands of entries, and jsoncpp copies
// every other key into each object.
const Json::StaticString kId("id");
const Json::StaticString kName("name");
const Json::StaticString kFace("face");

Json::Value Entry(Json::Value id, Json::Value name, Json::Value face) {
  Json::Value e(Json::objectValue);
  e[kId] = std::move(id);
  e[kName] = std::move(name);
  e[kFace] = std::move(face);
  return e;
}

}  // namespace

std::string SearchLocalByKeyword(const LocalStore& store, const std::string& keyword) {
  // Every record's match would lowercase its own copy; once is the same.
  std::string lowered = Utf8ToAnsi(keyword);
  AsciiToLower(lowered);
  // The entries refer to the records' texts: the answer is written before
  // this call returns.
  Json::Value data;  // null until the first match
  for (const auto& group : store.friend_groups.groups()) {
    for (const auto& user : group->members()) {
      if (!user->MatchLowercaseKeyword(lowered)) continue;
      data.append(Entry(JsonUtf8Ref(user->IdText()), JsonUtf8Ref(user->DisplayNameUtf8()),
                        JsonTextRef(user->face)));
    }
  }
  for (const auto& table : store.roundtables.records) {
    if (!table || !table->MatchLowercaseKeyword(lowered)) continue;
    data.append(Entry(JsonTextRef(table->tid), JsonUtf8Ref(table->DisplayNameUtf8()),
                      JsonTextRef(table->face_l)));
  }
  Json::Value answer(Json::objectValue);
  answer["count"] = data.size();
  answer["data"] = std::move(data);
  return WriteLocalAnswer(answer);
}
