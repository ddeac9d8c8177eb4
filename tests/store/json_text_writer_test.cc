#include "store/json_text_writer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "store/local_answer.h"
#include "store/local_search.h"
#include "store/local_store.h"
#include "store/recent_contacts.h"
#include "store/user_answers.h"

namespace {

// The writer every answer used before it was written straight: jsoncpp
// 1.9.5's StreamWriterBuilder, set up here on its own so that the check
// does not lean on the store's copy of the settings.
std::string Jsoncpp(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream out;
  writer->write(value, &out);
  return out.str() + "\n";
}

std::string Direct(void (*write)(JsonTextWriter&, const std::string&), const std::string& arg) {
  std::string text;
  JsonTextWriter w(&text);
  write(w, arg);
  w.EndAnswer();
  return text;
}

// Every byte alone and within text, as UTF-8 and as a store text: the
// escapes, what passes raw ('/', DEL, bytes from 0x80 up, valid or not) and
// the texts a store text turns into.
TEST(JsonTextWriter, TextsAsJsoncppWritesThem) {
  std::vector<std::string> texts = {
      "", "plain", "a\"b", "back\\slash", "\\\"", "/path/", "\x7f", "\x1f", "\x01\x02",
      "\b\f\n\r\t", std::string("nul\0inside", 10), "\xE4\xB8\xAD\xE6\x96\x87",  // 中文
      "\xF0\x9F\x98\x80 beyond the BMP", "\xF4\x8F\xBF\xBF", "\xC3", "\xFF\xFE", "\xED\xA0\x80",
      "?", "mixed \"\xE4\xB8\xAD\"\t\x7f\\/\x1f end"};
  for (int c = 0; c < 256; ++c) {
    texts.push_back(std::string(1, static_cast<char>(c)));
    texts.push_back("x" + std::string(1, static_cast<char>(c)) + "y");
  }
  for (const std::string& t : texts) {
    SCOPED_TRACE(::testing::PrintToString(t));
    EXPECT_EQ(Direct([](JsonTextWriter& w, const std::string& s) { w.Text(s); }, t),
              Jsoncpp(Json::Value(t)));
    // A store text: read up to its first NUL and converted from the code
    // page, invalid sequences included.
    EXPECT_EQ(Direct([](JsonTextWriter& w, const std::string& s) { w.AnsiText(s); }, t),
              Jsoncpp(JsonText(t)));
    const std::string stored = Utf8ToAnsi(t);  // the store's '?' where GBK has nothing
    EXPECT_EQ(Direct([](JsonTextWriter& w, const std::string& s) { w.AnsiText(s); }, stored),
              Jsoncpp(JsonTextRef(stored)));
  }
}

TEST(JsonTextWriter, NumbersAndNesting) {
  std::string text;
  JsonTextWriter w(&text);
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.EndArray();
  w.Key("b");
  w.BeginObject();
  w.EndObject();
  w.Key("c");
  w.BeginArray();
  for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{INT32_MIN}, int64_t{INT32_MAX}, INT64_MIN,
                    INT64_MAX}) {
    w.Int(n);
  }
  w.UInt(UINT64_MAX);
  w.Bool(true);
  w.Bool(false);
  w.Null();
  w.BeginObject();
  w.Key("k");
  w.Text("v");
  w.EndObject();
  w.BeginArray();
  w.BeginArray();
  w.EndArray();
  w.EndArray();
  w.EndArray();
  w.Key("d");
  w.Text("");
  w.EndObject();
  w.EndAnswer();

  Json::Value want(Json::objectValue);
  want["a"] = Json::Value(Json::arrayValue);
  want["b"] = Json::Value(Json::objectValue);
  Json::Value& c = want["c"];
  for (Json::Int64 n : {Json::Int64{0}, Json::Int64{-1}, Json::Int64{INT32_MIN},
                        Json::Int64{INT32_MAX}, Json::Int64{INT64_MIN}, Json::Int64{INT64_MAX}}) {
    c.append(n);
  }
  c.append(Json::UInt64{UINT64_MAX});
  c.append(true);
  c.append(false);
  c.append(Json::Value());
  Json::Value inner(Json::objectValue);
  inner["k"] = "v";
  c.append(inner);
  Json::Value nested(Json::arrayValue);
  nested.append(Json::Value(Json::arrayValue));
  c.append(nested);
  want["d"] = "";
  EXPECT_EQ(text, Jsoncpp(want));
}

// The answers as they were built before: a tree per answer, written by
// jsoncpp. Member names are sorted by the tree, so a member written out of
// order by the direct writer shows here.
std::string GroupNameOf(const FriendGroupList& groups, int32_t group_id) {
  const FriendGroup* g = groups.FindGroup(group_id);
  return g != nullptr ? AnsiToUtf8(g->group_name) : std::string();
}

std::string FriendListTree(const FriendGroupList& groups, const FriendListFilter& filter) {
  std::string lowered = filter.keyword.value_or("");
  AsciiToLower(lowered);
  std::vector<const UserRecord*> matches;
  for (const auto& group : groups.groups()) {
    if (filter.group_id && *filter.group_id != group->group_id) continue;
    for (const auto& user : group->members()) {
      if (filter.keyword && !user->MatchLowercaseKeyword(lowered)) continue;
      matches.push_back(user.get());
    }
  }
  Json::Value answer = LocalAnswerHead();
  const uint32_t start = static_cast<uint32_t>(filter.start.value_or(0));
  if (start < matches.size()) {
    Json::Value friends(Json::arrayValue);
    for (size_t i = start; i < matches.size(); ++i) {
      if (filter.limit && friends.size() >= static_cast<uint32_t>(*filter.limit)) break;
      const UserRecord& user = *matches[i];
      Json::Value f(Json::objectValue);
      f["email"] = JsonTextRef(user.email);
      f["face_s"] = JsonTextRef(user.face);
      f["gender"] = user.gender;
      f["group_id"] = user.group_id;
      f["group_name"] = GroupNameOf(groups, user.group_id);
      f["is_vip"] = user.is_vip;
      f["location"] = JsonTextRef(user.location);
      f["nick_name"] = JsonUtf8Ref(user.NickNameUtf8());
      f["sign"] = "";
      f["user_id"] = JsonUtf8Ref(user.IdText());
      f["user_name"] = JsonUtf8Ref(user.UserNameUtf8());
      friends.append(f);
    }
    if (!friends.empty()) answer["friends"] = std::move(friends);
  }
  answer["nav"] = "friend";
  answer["total"] = groups.total_friends;
  answer["count"] = static_cast<Json::UInt64>(matches.size());
  answer["index"] = "";
  answer["vip"] = false;
  if (filter.group_id) answer["group_id"] = *filter.group_id;
  if (filter.keyword) answer["keyword"] = JsonText(*filter.keyword);
  if (filter.limit) answer["limit"] = *filter.limit;
  if (filter.start) answer["start"] = *filter.start;
  return Jsoncpp(answer);
}

std::string SearchTree(const LocalStore& store, const std::string& keyword) {
  std::string lowered = Utf8ToAnsi(keyword);
  AsciiToLower(lowered);
  auto entry = [](Json::Value id, Json::Value name, Json::Value face) {
    Json::Value e(Json::objectValue);
    e["id"] = std::move(id);
    e["name"] = std::move(name);
    e["face"] = std::move(face);
    return e;
  };
  Json::Value data;
  for (const auto& group : store.friend_groups.groups()) {
    for (const auto& user : group->members()) {
      if (!user->MatchLowercaseKeyword(lowered)) continue;
      data.append(entry(JsonUtf8Ref(user->IdText()), JsonUtf8Ref(user->DisplayNameUtf8()),
                        JsonTextRef(user->face)));
    }
  }
  for (const auto& table : store.roundtables.records) {
    if (!table || !table->MatchLowercaseKeyword(lowered)) continue;
    data.append(entry(JsonTextRef(table->tid), JsonUtf8Ref(table->DisplayNameUtf8()),
                      JsonTextRef(table->face_l)));
  }
  Json::Value answer(Json::objectValue);
  answer["count"] = data.size();
  answer["data"] = std::move(data);
  return Jsoncpp(answer);
}

std::string UnitedContactListTree(const LocalStore& store) {
  const auto& contacts = store.recent_contacts.contacts();
  Json::Value data(Json::objectValue);
  data["count"] = static_cast<Json::Int>(contacts.size());
  for (const auto& contact : contacts) {
    Json::Value row(Json::objectValue);
    row["type"] = ContactCodeForType(contact->type);
    row["contact_id"] = JsonText(contact->contact_id);
    row["unread"] = contact->unread;
    row["send_time"] = contact->send_time;
    row["body"] = JsonText(contact->body);
    row["fix_contacts"] = JsonFlag(contact->fix_contacts);
    row["im_notify"] = JsonFlag(contact->im_notify);
    if (contact->type == kTypeChat) {
      const UserRecord* user = store.FindUser(DecimalToInt(contact->contact_id));
      row["from_id"] = 0;
      row["friend_id"] = 0;
      row["is_vip"] = user != nullptr && (user->is_vip || user->is_global_vip ||
                                          user->is_forever || user->is_liang);
      row["friend_name"] = user != nullptr ? user->DisplayNameUtf8() : std::string();
      row["friend_remark"] = user != nullptr ? user->NickNameUtf8() : std::string();
      row["face_l"] = JsonText(user != nullptr ? user->face : std::string());
    } else if (contact->type == kTypeRoundtable) {
      const RoundtableRecord* table = store.FindRoundtable(contact->contact_id);
      row["tid"] = JsonText(contact->contact_id);
      row["name"] = table != nullptr ? table->DisplayNameUtf8() : std::string();
      row["face_l"] = JsonText(table != nullptr ? table->face_l : std::string());
      row["from_id"] = 0;
      row["at"] = contact->at;
    }
    data["list"].append(std::move(row));
  }
  Json::Value answer = LocalAnswer(std::move(data));
  answer["state"] = 1;
  return Jsoncpp(answer);
}

// Store texts of every form the answers meet (ANSI, as the store holds
// them): each record below carries one in every text field.
const std::string kForms[] = {
    "",
    "bob",
    "\xD5\xC5\xC8\xFD",                   // 张三 in GBK
    "say \"hi\" \\ back/slash",
    "\x01\x1f\x7f\b\f\n\r\t ctl",
    std::string("ab\0cd", 5),             // a store text ends at its first NUL
    Utf8ToAnsi("\xF0\x9F\x98\x80 smile"),  // the store's '?' for what GBK lacks
    "?",
    "\xFF\x80\xD5",                       // no GBK at all
    "\xD5\xC5 mixed \"\x01\"",
};
constexpr int kFormCount = sizeof(kForms) / sizeof(kForms[0]);

class DirectAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.SetAccount(1, "", "", "", 0, "");
    FriendGroupList& groups = store_.friend_groups;
    groups.total_friends = -3;  // the server's number, whatever it is
    ASSERT_TRUE(groups.AddGroup(0, kForms[2], 7));
    ASSERT_TRUE(groups.AddGroup(-5, kForms[4], 0));
    ASSERT_TRUE(groups.AddGroup(INT32_MAX, kForms[3], 0));
    const int32_t group_ids[] = {0, -5, INT32_MAX};
    const int32_t genders[] = {-1, 0, 1, INT32_MIN, INT32_MAX};
    for (int i = 0; i < kFormCount * 2; ++i) {
      const std::string& form = kForms[i % kFormCount];
      auto u = std::make_unique<UserRecord>();
      u->user_id = i == 0 ? INT32_MIN : i == 1 ? INT32_MAX : i == 2 ? -7 : 100 + i;
      u->group_id = group_ids[i % 3];
      u->user_name = form;
      // A remark on every other record, of a form other than the name's.
      if (i >= kFormCount) u->nick_name = kForms[(i + 3) % kFormCount];
      u->email = form;
      u->face = form;
      u->location = form;
      u->gender = genders[i % 5];
      u->is_vip = i % 2 == 1;
      u->is_liang = i % 3 == 1;
      ASSERT_TRUE(groups.FindGroup(u->group_id)->AddMember(u, false));
    }

    for (int i = 0; i < kFormCount; ++i) {
      auto t = std::make_unique<RoundtableRecord>();
      t->tid = i == 0 ? std::string("T0") : "T" + kForms[i];
      t->show_id = i == 1 ? -4 : 5000 + i;
      t->name = kForms[(i + 1) % kFormCount];
      t->face_l = kForms[i];
      ASSERT_TRUE(store_.roundtables.AddUnique(t));
    }

    // Contacts of every type, known and unknown, with every text form.
    const int32_t types[] = {kTypeChat, kTypeRoundtable, 2, 3, 4, 5, -1};
    for (int i = 0; i < kFormCount * 3; ++i) {
      auto c = std::make_unique<RecentContact>();
      c->type = types[i % 7];
      const std::string& form = kForms[i % kFormCount];
      if (c->type == kTypeChat) {
        c->contact_id = i % 2 ? std::to_string(100 + i % (kFormCount * 2)) : form;
      } else if (c->type == kTypeRoundtable) {
        c->contact_id = i % 2 ? "T" + kForms[i % kFormCount] : form;
      } else {
        c->contact_id = form;
      }
      c->body = form;
      c->unread = i == 0 ? INT32_MIN : i;
      c->send_time = i == 1 ? INT32_MAX : -i;
      c->at = i % 3 - 1;
      c->fix_contacts = i % 2 == 0;
      c->im_notify = i % 3 != 0;
      store_.recent_contacts.Append(std::move(c));
    }
  }

  LocalStore store_;
};

TEST_F(DirectAnswers, FriendListAsTheTreeWroteIt) {
  std::vector<FriendListFilter> filters(13);
  filters[1].group_id = -5;
  filters[2].group_id = 12345;  // no such group
  filters[3].keyword = "b";
  filters[4].keyword = kForms[4];
  filters[5].keyword = "\xD5\xC5";
  filters[6].start = 3;
  filters[6].limit = 4;
  filters[7].start = -1;
  filters[8].limit = -1;
  filters[9].limit = 0;
  filters[10].start = 1000;
  filters[11].group_id = 0;
  filters[11].keyword = "";
  filters[11].start = 1;
  filters[11].limit = INT32_MAX;
  filters[12].start = 2;
  filters[12].limit = -1;
  for (size_t i = 0; i < filters.size(); ++i) {
    SCOPED_TRACE("filter " + std::to_string(i));
    EXPECT_EQ(FriendListToJson(store_.friend_groups, filters[i]),
              FriendListTree(store_.friend_groups, filters[i]));
  }
  FriendGroupList none;
  EXPECT_EQ(FriendListToJson(none, FriendListFilter()), FriendListTree(none, FriendListFilter()));
}

TEST_F(DirectAnswers, SearchAsTheTreeWroteIt) {
  for (const char* keyword : {"", "1", "b", "zs", "t", "nothing at all", "\xE5\xBC\xA0"}) {
    SCOPED_TRACE(keyword);
    EXPECT_EQ(SearchLocalByKeyword(store_, keyword), SearchTree(store_, keyword));
  }
  EXPECT_EQ(SearchLocalByKeyword(LocalStore(), ""), SearchTree(LocalStore(), ""));
}

TEST_F(DirectAnswers, UnitedContactListAsTheTreeWroteIt) {
  EXPECT_EQ(UnitedContactListToJson(store_), UnitedContactListTree(store_));
  // A friend of each kind of flag and without a profile.
  UserRecord* friend_user = store_.FindUser(107);
  ASSERT_NE(friend_user, nullptr);
  for (int flags = 0; flags < 16; ++flags) {
    friend_user->is_vip = flags & 1;
    friend_user->is_global_vip = flags & 2;
    friend_user->is_forever = flags & 4;
    friend_user->is_liang = flags & 8;
    EXPECT_EQ(UnitedContactListToJson(store_), UnitedContactListTree(store_)) << flags;
  }
  EXPECT_EQ(UnitedContactListToJson(LocalStore()), UnitedContactListTree(LocalStore()));
}

}  // namespace
