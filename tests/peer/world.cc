/*
 * Turns a JSON text into a World and lets a TestServer answer requests from it. LoadWorld reads
 * the file and hands its text to ParseWorld, which fills the sections one after another and stops
 * at the first error. InstallWorld copies the World into a Live shared by the keyed handlers, so
 * the caller's own World may change or go away afterwards. A handler decodes the request it needs,
 * looks into the Live and returns a reply with state true or a refusal. Only OnSendMessage changes
 * the Live: it advances the counter behind message ids and times.
 */
#include "tests/peer/world.h"

#include <google/protobuf/util/json_util.h>
#include <json/json.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>

#include "im/im_chat.pb.h"
#include "msg/msg_authentication.pb.h"
#include "msg/msg_chat.pb.h"

namespace zl_peer {

namespace {

using google::protobuf::Message;

// What the united contact list says to a request that is not ver 5.5.
constexpr int32_t kWrongVersionCode = 40005;
constexpr char kWrongVersionMessage[] = "united contact list needs ver 5.5";

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// One object of a section into its message, by field name; a member that
// names no field is an error, so that a typing slip in the world shows.
bool ToMessage(const Json::Value& value, const std::string& where, Message* out, std::string* error) {
  // Checked here so that a bare number or text among the items, such as friends: [7], is reported
  // by its place as "friends[0]: not an object" rather than in the protobuf parser's words.
  if (!value.isObject()) {
    *error = where + ": not an object";
    return false;
  }
  // The default options leave ignore_unknown_fields off, which is what makes an unknown member
  // fail here. Convert turns it on for the opposite need.
  google::protobuf::util::JsonParseOptions options;
  auto status = google::protobuf::util::JsonStringToMessage(WriteJson(value), out, options);
  if (!status.ok()) {
    *error = where + ": " + status.ToString();
    return false;
  }
  return true;
}

template <typename T>
bool ToList(const Json::Value& root, const char* section, std::vector<T>* out, std::string* error) {
  const Json::Value& list = root[section];
  // A section that is missing or null counts as an empty list, so a world file needs to hold only
  // the sections it uses.
  if (list.isNull()) return true;
  if (!list.isArray()) {
    *error = std::string(section) + ": not an array";
    return false;
  }
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    T item;
    // The label carries the index: a bad second friend is reported as "friends[1]". Items before
    // it have already been added to the list by then.
    if (!ToMessage(list[i], std::string(section) + "[" + std::to_string(i) + "]", &item, error)) return false;
    out->push_back(std::move(item));
  }
  return true;
}

bool ToRefusal(const Json::Value& root, const char* section, WorldRefusal* out, std::string* error) {
  const Json::Value& v = root[section];
  // Without the section the refusal keeps its defaults, code 0 and no message.
  if (v.isNull()) return true;
  // The object check must come first, because jsoncpp does not allow looking up a member by name
  // in a number, a text or an array.
  if (!v.isObject() || !v["code"].isInt() || !v["message"].isString()) {
    *error = std::string(section) + ": needs an integer code and a text message";
    return false;
  }
  out->code = v["code"].asInt();
  out->message = v["message"].asString();
  return true;
}

// A message into another of the same field names (a friend of the list
// into the answer of get_friend, a round table into its info).
template <typename T>
T Convert(const Message& from) {
  // Goes through JSON because the two message types share only field names. Fields the target
  // lacks are dropped, and a field that was set explicitly to its default, such as voice 0, is
  // printed and so stays present in the result.
  google::protobuf::util::JsonPrintOptions print;
  print.preserve_proto_field_names = true;
  std::string json;
  google::protobuf::util::MessageToJsonString(from, &json, print);
  google::protobuf::util::JsonParseOptions parse;
  parse.ignore_unknown_fields = true;
  T to;
  google::protobuf::util::JsonStringToMessage(json, &to, parse);
  return to;
}

// The typed answer travels as serialized bytes inside the response's data. Setting data even for a
// message with no fields keeps it present, which the test client's Typed checks.
Reply Answer(const Message& typed) {
  Reply reply = Reply::Answer(true);
  reply.response.set_data(typed.SerializeAsString());
  return reply;
}

// A refusal is state false with a code and a message; no typed data is set.
Reply Refuse(const WorldRefusal& refusal) {
  Reply reply = Reply::Answer(false);
  reply.response.set_code(refusal.code);
  reply.response.set_message(refusal.message);
  return reply;
}

template <typename T>
T RequestOf(const Received& r) {
  // A request without data parses to a message with default values, so the handler then works
  // with, say, start 0 and limit 0.
  T request;
  request.ParseFromString(r.request.data());
  return request;
}

// The world as the handlers see it: shared, read-only, and a counter for
// the mids the server hands out (touched by the server's thread only).
struct Live {
  World world;
  // The first number handed out is 1. Answers and pushed replies draw from the same counter, so
  // their mids never share a number within one installed world.
  std::atomic<int32_t> sent{0};

  // With duplicate ids the first entry wins. The pointer leads into world.friends and holds as
  // long as the Live does, since no handler changes that list.
  const my::myfriend::FriendListResponse::Data* Friend(int32_t id) const {
    for (const auto& f : world.friends) {
      if (f.user_id() == id) return &f;
    }
    return nullptr;
  }
  const msg::round_table::ListResponse::Data* Roundtable(const std::string& tid) const {
    for (const auto& t : world.roundtables) {
      if (t.tid() == tid) return &t;
    }
    return nullptr;
  }
};

Reply OnSignin(const Live& live, const Received& r) {
  auto request = RequestOf<Msg_Authentication::SigninRequest>(r);
  // Sign-in leaves no mark in the Live: the other handlers answer whether or not a sign-in came
  // before.
  if (request.cookie() != live.world.cookie) return Refuse(live.world.signin_refused);
  return Reply::Answer(true);
}

Reply OnGetUserInfo(const Live& live, const Received& r) {
  auto request = RequestOf<my::user::GetUserInfoRequest>(r);
  for (const auto& u : live.world.users) {
    if (u.user_id() == request.user_id()) return Answer(u);
  }
  return Refuse(live.world.not_found);
}

Reply OnGroupList(const Live& live, const Received&) {
  my::myfriend::GroupListResponse response;
  // The group is copied first and its total set after, so the counted number replaces any total
  // written in the world file.
  for (const auto& g : live.world.groups) {
    auto* data = response.add_data();
    *data = g;
    data->set_total(static_cast<int32_t>(
        std::count_if(live.world.friends.begin(), live.world.friends.end(),
                      [&](const my::myfriend::FriendListResponse::Data& f) { return f.group_id() == g.group_id(); })));
  }
  // The outer total counts friends and the outer count counts groups. In the demo world three
  // groups with 2, 2 and 1 friends give total 5 and count 3.
  response.set_total(static_cast<int32_t>(live.world.friends.size()));
  response.set_count(static_cast<int32_t>(live.world.groups.size()));
  return Answer(response);
}

Reply OnFriendList(const Live& live, const Received& r) {
  auto request = RequestOf<my::myfriend::FriendListRequest>(r);
  my::myfriend::FriendListResponse response;
  // Works in 64 bits so that adding a large limit to a large start does not overflow. A negative
  // start becomes 0 and a negative limit gives an empty page. With 5 friends, start 3 and limit
  // 100 end at min(5, 103) = 5 and return the last two; start 100 lies past the end and returns
  // none.
  const int64_t size = static_cast<int64_t>(live.world.friends.size());
  const int64_t start = std::max<int64_t>(0, request.start());
  const int64_t end = std::min<int64_t>(size, start + std::max<int64_t>(0, request.limit()));
  for (int64_t i = start; i < end; ++i) *response.add_data() = live.world.friends[static_cast<size_t>(i)];
  // This is the size of the page, not the number of friends.
  response.set_count(response.data_size());
  return Answer(response);
}

Reply OnRoundtableList(const Live& live, const Received&) {
  msg::round_table::ListResponse response;
  for (const auto& t : live.world.roundtables) *response.add_data() = t;
  return Answer(response);
}

Reply OnRoundtableInfo(const Live& live, const Received& r) {
  auto request = RequestOf<msg::round_table::InfoRequest>(r);
  const auto* table = live.Roundtable(request.tid());
  if (!table) return Refuse(live.world.not_found);
  return Answer(Convert<msg::round_table::InfoResponse>(*table));
}

Reply OnUnitedContactList(const Live& live, const Received& r) {
  // 5.5 has an exact binary form, so comparing floats with != is reliable here. This refusal is
  // fixed in the code, unlike those read from the world.
  if (r.request.ver() != 5.5f) return Refuse({kWrongVersionCode, kWrongVersionMessage});
  auto request = RequestOf<msg::contacts::UnitedListRequest>(r);
  msg::contacts::UnitedListResponse response;
  // The whole list is returned whatever the page asked for; start and limit are only echoed back.
  for (const auto& c : live.world.contacts) *response.add_list() = c;
  response.set_count(response.list_size());
  response.set_start(request.start());
  response.set_limit(request.limit());
  return Answer(response);
}

Reply OnGetFriend(const Live& live, const Received& r) {
  auto request = RequestOf<my::myfriend::GetFriendRequest>(r);
  const auto* f = live.Friend(request.friend_id());
  if (!f) return Refuse(live.world.not_found);
  return Answer(Convert<my::myfriend::GetFriendResponse>(*f));
}

// The statuses of the users asked for, or all of them when none is named.
Reply OnGetStatus(const Live& live, const Received& r) {
  auto request = RequestOf<msg::contacts::GetStatusRequest>(r);
  msg::contacts::GetStatusResponse response;
  for (const auto& s : live.world.status) {
    // The request names users as text while the world holds numbers, hence the conversion. The
    // answer follows the world's order, not the request's, and an id without a status is left out
    // rather than refused.
    const std::string id = std::to_string(s.user_id());
    if (request.to_id_size() == 0 ||
        std::find(request.to_id().begin(), request.to_id().end(), id) != request.to_id().end()) {
      *response.add_list() = s;
    }
  }
  return Answer(response);
}

Reply OnListHistory(const Live& live, const Received& r) {
  auto request = RequestOf<msg::chat_history::ListRequest>(r);
  msg::chat_history::ListResponse response;
  auto it = live.world.history.find(request.to_id());
  if (it != live.world.history.end()) {
    // A limit of 0 or less means the whole conversation.
    const int limit = request.limit() > 0 ? request.limit() : static_cast<int>(it->second.size());
    for (const auto& row : it->second) {
      if (response.data_size() >= limit) break;
      *response.add_data() = row;
    }
    // The count covers the stored conversation even when the limit cuts the rows: two stored rows
    // and limit 1 give count 2 with one row.
    response.set_count(static_cast<int32_t>(it->second.size()));
  } else {
    // A conversation the world does not hold is an empty one, not a refusal.
    response.set_count(0);
  }
  response.set_start(request.start());
  response.set_limit(request.limit());
  return Answer(response);
}

// Message ids are decimal numbers that grow with the world's clock.
std::string MidAt(const World& world, int32_t n) {
  // Widened before multiplying, since a clock in seconds times 1000 can exceed 32 bits. With clock
  // 100 the second number gives "100002".
  return std::to_string(static_cast<int64_t>(world.clock) * 1000 + n);
}

Reply OnSendMessage(Live* live, const Received& r) {
  auto request = RequestOf<msg::chat::SendRequest>(r);
  const World& world = live->world;
  // Taken before the reply's number, so the answer sorts first. With clock 100 the first message
  // gets mid 100001 and time 101, and its reply mid 100002 and from_time 102000.
  const int32_t n = ++live->sent;
  msg::chat::SendResponse response;
  response.set_mid(MidAt(world, n));
  response.set_time(world.clock + n);
  Reply reply = Answer(response);

  auto reply_body = world.replies.find(request.to_id());
  // No reply scripted for this addressee: the sender gets just the answer.
  if (reply_body == world.replies.end()) return reply;
  im::chat::Chat chat;
  const std::string& to = request.to_id();
  if (!to.empty() && to[0] == 'T') {
    // A round table answers through its first member other than the user.
    const auto* table = live->Roundtable(to);
    // A scripted reply for a round table that is not in the list is dropped, but the answer still
    // goes out.
    if (!table) return reply;
    for (const auto& m : table->members_info()) {
      if (m.user_id() == world.user_id) continue;
      chat.set_from_id(std::to_string(m.user_id()));
      chat.set_from_name(m.nick_name());
      break;
    }
    // In a round table the reply is addressed to the table itself; in a direct chat it is
    // addressed to the own user.
    chat.set_to_id(to);
    chat.set_to_type(2);
  } else {
    // An addressee who is no friend still replies, with the id standing in for the name.
    const auto* f = live->Friend(atoi(to.c_str()));
    chat.set_from_id(to);
    chat.set_from_name(f ? f->user_name() : to);
    chat.set_to_id(std::to_string(world.user_id));
    chat.set_to_type(1);
  }
  const int32_t m = ++live->sent;
  chat.set_mid(MidAt(world, m));
  // Milliseconds here, while the answer's time is in seconds.
  chat.set_from_time((static_cast<int64_t>(world.clock) + m) * 1000);
  chat.set_from_client(1);
  *chat.mutable_message() = reply_body->second;
  reply.pushes.emplace_back(kNoticeChat, chat.SerializeAsString());
  return reply;
}

}  // namespace

// Starts from a fresh World, so nothing of an earlier one remains. On failure the sections read
// before the error stay filled, so use the result only when this returns true.
bool ParseWorld(const std::string& json, World* world, std::string* error) {
  *world = World();
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errs;
  std::istringstream in(json);
  if (!Json::parseFromStream(builder, in, &root, &errs)) {
    *error = "not JSON: " + errs;
    return false;
  }
  if (!root.isObject() || !root["user_id"].isInt() || !root["cookie"].isString()) {
    *error = "the world needs an integer user_id and a text cookie";
    return false;
  }
  world->user_id = root["user_id"].asInt();
  world->cookie = root["cookie"].asString();
  if (!root["clock"].isNull() && !root["clock"].isInt()) {
    *error = "clock: not an integer";
    return false;
  }
  // A missing clock is null here, which jsoncpp reads as 0.
  world->clock = root["clock"].asInt();
  // The || chain stops at the first section that fails, so the error text belongs to that one.
  if (!ToRefusal(root, "signin_refused", &world->signin_refused, error) ||
      !ToRefusal(root, "not_found", &world->not_found, error) ||
      !ToList(root, "users", &world->users, error) || !ToList(root, "groups", &world->groups, error) ||
      !ToList(root, "friends", &world->friends, error) ||
      !ToList(root, "roundtables", &world->roundtables, error) ||
      !ToList(root, "contacts", &world->contacts, error) || !ToList(root, "status", &world->status, error)) {
    return false;
  }
  // Must precede the loops below: getMemberNames accepts only an object or null, and null yields
  // no names.
  for (const char* section : {"history", "replies"}) {
    if (!root[section].isNull() && !root[section].isObject()) {
      *error = std::string(section) + ": not an object";
      return false;
    }
  }
  const Json::Value& history = root["history"];
  for (const std::string& to : history.getMemberNames()) {
    // ToList looks a list up by name, so each conversation is wrapped under "rows". A bad first
    // row for "2" then reads "history 2: rows[0]: ...".
    Json::Value rows(Json::objectValue);
    rows["rows"] = history[to];
    if (!ToList(rows, "rows", &world->history[to], error)) {
      *error = "history " + to + ": " + *error;
      return false;
    }
  }
  const Json::Value& replies = root["replies"];
  for (const std::string& to : replies.getMemberNames()) {
    if (!ToMessage(replies[to], "replies " + to, &world->replies[to], error)) return false;
  }
  return true;
}

bool LoadWorld(const std::string& path, World* world, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  // An empty file leaves the text empty, and ParseWorld refuses that as not JSON.
  text << file.rdbuf();
  if (!ParseWorld(text.str(), world, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

void InstallWorld(const World& world, TestServer* server) {
  // Each handler lambda holds a share of this Live, so it lasts as long as the last of them.
  auto live = std::make_shared<Live>();
  live->world = world;
  const struct {
    int32_t key;
    Reply (*answer)(const Live&, const Received&);
  } kAnswers[] = {
      {kKeySignin, OnSignin},
      {kKeyGetUserInfo, OnGetUserInfo},
      {kKeyGroupList, OnGroupList},
      {kKeyFriendList, OnFriendList},
      {kKeyRoundtableList, OnRoundtableList},
      {kKeyRoundtableInfo, OnRoundtableInfo},
      {kKeyUnitedContactList, OnUnitedContactList},
      {kKeyGetFriend, OnGetFriend},
      {kKeyGetStatus, OnGetStatus},
      {kKeyListHistory, OnListHistory},
  };
  for (const auto& a : kAnswers) {
    // Only the function pointer is captured, because the table is gone once this function returns.
    auto answer = a.answer;
    server->SetHandler(a.key, [live, answer](const Received& r) { return answer(*live, r); });
  }
  // Kept out of the table because it needs a Live it can change, for the counter.
  server->SetHandler(kKeySendMessage, [live](const Received& r) { return OnSendMessage(live.get(), r); });
  server->SetDefaultHandler([](const Received&) {
    Reply reply = Reply::Answer(true);
    // Setting even an empty data marks the field as present, which clients can tell from a missing
    // one.
    reply.response.set_data("");
    return reply;
  });
}

}  // namespace zl_peer
