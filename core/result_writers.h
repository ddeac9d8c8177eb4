// How the typed responses of the server's results enter the store. Every
// text is converted from UTF-8 to the ANSI code page on the way in, e-mail,
// mobile and face addresses included, so that no answer encodes them twice;
// a number flag is true when the number is not 0.
//
// These are the store side of the result handlers: they change the store
// and nothing else (no host call, no query answered, nothing sent).
#ifndef ZELANI_CORE_RESULT_WRITERS_H_
#define ZELANI_CORE_RESULT_WRITERS_H_

#include <stdint.h>

#include <vector>

class LocalStore;
namespace msg {
namespace contacts {
class GetStatusResponse;
class UnitedListResponse;
}  // namespace contacts
namespace round_table {
class InfoResponse;
class ListResponse;
}  // namespace round_table
}  // namespace msg
namespace my {
namespace myfriend {
class FriendListResponse;
class GetFriendResponse;
class GroupListResponse;
}  // namespace myfriend
namespace user {
class GetUserInfoResponse;
}  // namespace user
}  // namespace my

// Which record a profile went into.
enum class ProfileTarget { kNone, kOwnUser, kOtherUser };

// The profile goes into the own record (the store's user id), else into
// the friend or known user of that id, else into a new known user. A
// response without a user id changes nothing.
ProfileTarget WriteUserInfo(LocalStore& store, const my::user::GetUserInfoResponse& response);

// A friend's details; an unknown friend joins the response's group (made
// when missing, and counted in the group's and the friend total). A
// response without a user id, or one naming no group that can exist,
// changes nothing.
void WriteFriend(LocalStore& store, const my::myfriend::GetFriendResponse& response);

// The online flag of each listed friend or known user; others are left.
void WriteStatus(LocalStore& store, const msg::contacts::GetStatusResponse& response);

// The details and members of a listed round table; an unknown tid changes
// nothing.
void WriteRoundtableInfo(LocalStore& store, const msg::round_table::InfoResponse& response);

// The friend total and the groups: a new group is added, a group held
// already takes the list's name and count.
void WriteGroupList(LocalStore& store, const my::myfriend::GroupListResponse& response);

// One page of friends, each into the group of its group id, in place of
// the record held for that friend under any group (the counts stay the
// group list's); a friend of no known group is not kept.
void WriteFriendPage(LocalStore& store, const my::myfriend::FriendListResponse& response);

// The round tables whose tid is not yet listed.
void WriteRoundtableList(LocalStore& store, const msg::round_table::ListResponse& response);

// Merges the server's list into the recent contacts the session made
// itself meanwhile (a chat sent or received), each contact once, feeds the
// message list the placeholders of each contact's unread count (without
// alerts), then sorts. Returns the user ids of the one-to-one contacts the
// store does not know, in list order, each once.
std::vector<int32_t> WriteRecentContacts(LocalStore& store,
                                         const msg::contacts::UnitedListResponse& response);

#endif  // ZELANI_CORE_RESULT_WRITERS_H_
