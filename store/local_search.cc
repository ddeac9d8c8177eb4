#include "store/local_search.h"

#include <vector>

#include "base/text.h"
#include "store/json_text_writer.h"

namespace {

// One entry, members in the order jsoncpp sorts them. A decimal user id is
// its own UTF-8 as much as a tid is.
void WriteEntry(JsonTextWriter& w, const std::string& face_ansi, const std::string& id_ansi,
                const std::string& name_utf8) {
  w.BeginObject();
  w.Key("face");
  w.AnsiText(face_ansi);
  w.Key("id");
  w.AnsiText(id_ansi);
  w.Key("name");
  w.Text(name_utf8);
  w.EndObject();
}

}  // namespace

std::string SearchLocalByKeyword(const LocalStore& store, const std::string& keyword) {
  // Every record's match would lowercase its own copy; once is the same.
  std::string lowered = Utf8ToAnsi(keyword);
  AsciiToLower(lowered);
  std::vector<const UserRecord*> users;
  for (const auto& group : store.friend_groups.groups()) {
    for (const auto& user : group->members()) {
      if (user->MatchLowercaseKeyword(lowered)) users.push_back(user.get());
    }
  }
  std::vector<const RoundtableRecord*> tables;
  for (const auto& table : store.roundtables.records) {
    if (table && table->MatchLowercaseKeyword(lowered)) tables.push_back(table.get());
  }

  // An empty keyword lists every friend: the text is written straight.
  const size_t count = users.size() + tables.size();
  std::string text;
  text.reserve(64 + count * 96);
  JsonTextWriter w(&text);
  w.BeginObject();
  w.Key("count");
  w.UInt(count);
  w.Key("data");
  if (count == 0) {
    w.Null();
  } else {
    w.BeginArray();
    for (const UserRecord* user : users) {
      WriteEntry(w, user->face, user->IdText(), user->DisplayNameUtf8());
    }
    for (const RoundtableRecord* table : tables) {
      WriteEntry(w, table->face_l, table->tid, table->DisplayNameUtf8());
    }
    w.EndArray();
  }
  w.EndObject();
  w.EndAnswer();
  return text;
}
