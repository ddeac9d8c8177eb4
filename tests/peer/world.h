// A scripted world for the test message server: the own user, the friends
// and their groups, the round tables, the recent contacts, the statuses and
// the histories, read from a JSON file (tests/peer/worlds/) and answered by
// command key. Each section holds objects whose members are the field names
// of the messages the server answers with, so the world reads like the
// answers themselves:
//
//   zl_peer::World world;
//   std::string error;
//   if (!zl_peer::LoadWorld("tests/peer/worlds/demo.json", &world, &error)) ...
//   zl_peer::InstallWorld(world, &server);
//
// The world answers sign-in (its cookie: state true; any other: state false
// with its refusal's code and message), the own and other profiles, the
// group list (each group's total counted from its friends), friend-list
// pages by start and limit, the round-table list and a round table's info,
// the united contact list (only with ver 5.5), a friend, the statuses, a
// conversation's history, and sendmsg: an answer with a new mid and time,
// then the addressee's reply pushed as a chat, when the world has one.
// Every other command gets state true and an empty data.
#ifndef ZELANI_TESTS_PEER_WORLD_H_
#define ZELANI_TESTS_PEER_WORLD_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "msg/msg_base.pb.h"
#include "msg/msg_chat_history.pb.h"
#include "msg/msg_contacts.pb.h"
#include "msg/msg_round_table.pb.h"
#include "my/my_friend.pb.h"
#include "my/my_user.pb.h"
#include "tests/peer/test_server.h"

namespace zl_peer {

// The command keys the world answers.
enum WorldKey : int32_t {
  kKeySignin = 0x0,
  kKeySendMessage = 0x1000101,
  kKeyListHistory = 0x1000201,
  kKeyGetStatus = 0x1000304,
  kKeyUnitedContactList = 0x1000305,
  kKeyRoundtableList = 0x1000504,
  kKeyRoundtableInfo = 0x1000505,
  kKeyGetUserInfo = 0x2000101,
  kKeyGetFriend = 0x200020f,
  kKeyGroupList = 0x2000212,
  kKeyFriendList = 0x2000213,
};

// Notice type of a pushed chat.
constexpr int32_t kNoticeChat = 0x03000000;

struct WorldRefusal {
  int32_t code = 0;
  std::string message;
};

struct World {
  int32_t user_id = 0;
  std::string cookie;
  WorldRefusal signin_refused;  // any other cookie
  WorldRefusal not_found;       // a profile, friend or round table the world does not hold
  int32_t clock = 0;            // seconds; each sent message is one second later
  std::vector<my::user::GetUserInfoResponse> users;  // profiles, the own one among them
  std::vector<my::myfriend::GroupListResponse::Data> groups;
  std::vector<my::myfriend::FriendListResponse::Data> friends;
  std::vector<msg::round_table::ListResponse::Data> roundtables;
  std::vector<msg::contacts::UnitedListResponse::Contact> contacts;
  std::vector<msg::contacts::GetStatusResponse::List> status;
  std::map<std::string, std::vector<msg::chat_history::ListResponse::Data>> history;  // by to_id
  std::map<std::string, msg::base::MessageBody> replies;  // by addressee
};

// False with `error` naming the file, section or member at fault.
bool LoadWorld(const std::string& path, World* world, std::string* error);
bool ParseWorld(const std::string& json, World* world, std::string* error);

// The world's answers as the server's handlers; the default handler answers
// every other command with state true and an empty data.
void InstallWorld(const World& world, TestServer* server);

}  // namespace zl_peer

#endif  // ZELANI_TESTS_PEER_WORLD_H_
