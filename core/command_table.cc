#include "core/command_table.h"

#include "core/commands.h"
#include "core/first_download.h"
#include "core/result_handlers.h"

namespace {

// Gives each command class a plain function whose address fits the row's create pointer, since a
// constructor's address cannot be taken. The new object belongs to the caller; BuildCommand puts
// it in a unique_ptr at once. Plain new throws when memory runs out, so the result is not null.
template <class Command>
CZLMsg* Create() {
  return new Command;
}

// The united contact list is the one command the server reads as a newer
// version of its request.
constexpr float kVer55 = 5.5f;

// clang-format off
#define ROW(key, keyword, cls, ver, converts, json, handler) \
  {key, keyword, #cls, ver, converts, json, handler, nullptr, &Create<cls>}
#define ROW_STARTS(key, keyword, cls, ver, converts, json, handler, starts) \
  {key, keyword, #cls, ver, converts, json, handler, starts, &Create<cls>}

const CommandRow kRows[] = {
    //   cmd_key     keyword                          class                          ver        conv   json   handler
    ROW_STARTS(0x0, "signin",                        ZL_SigninRequest,              kFrameVer, true,  true,  OnSigninResult,
               StartDownloadAskedBeforeSignin),
    ROW(0x1,        "signout",                       ZL_SignoutRequest,             kFrameVer, false, true,  nullptr),
    ROW(0x01000101, "sendmsg",                       ZL_SendMessage,                kFrameVer, true,  true,  OnSendMessageResult),
    ROW(0x01000102, "typing",                        ZL_TypingMessage,              kFrameVer, true,  true,  nullptr),
    ROW(0x01000103, "receive_attachments",           ZL_RecvAttachment,             kFrameVer, true,  true,  nullptr),
    ROW(0x01000104, "get_pic_url",                   ZL_GetPicUrlRequest,           kFrameVer, true,  true,  nullptr),
    ROW(0x01000201, "list_history",                  ZL_ListHistory,                kFrameVer, true,  true,  OnListHistoryResult),
    ROW(0x01000202, "set_read",                      ZL_SetRead,                    kFrameVer, true,  true,  nullptr),
    ROW(0x01000203, "delete_history",                ZL_DelHistory,                 kFrameVer, true,  true,  nullptr),
    ROW(0x01000204, "take_back",                     ZL_TackBack,                   kFrameVer, true,  true,  nullptr),
    ROW(0x01000205, "clean_friend_history",          ZL_CleanFriendHistory,         kFrameVer, true,  true,  nullptr),
    ROW(0x01000206, "batch_range_history",           ZL_BatchRangeHistory,          kFrameVer, true,  true,  nullptr),
    ROW(0x01000207, "search_history",                ZL_SerachHistory,              kFrameVer, true,  true,  nullptr),
    ROW(0x01000302, "add_contact",                   ZL_AddLastContact,             kFrameVer, true,  true,  OnAddContactResult),
    ROW(0x01000303, "del_contact",                   ZL_DelLastContact,             kFrameVer, true,  true,  OnDelContactResult),
    ROW(0x01000304, "get_status",                    ZL_GetStatus,                  kFrameVer, true,  true,  OnGetStatusResult),
    ROW(0x01000305, nullptr,                         ZL_UnitedContactList,          kVer55,    true,  false, OnUnitedContactListResult),
    ROW(0x01000401, "list_notice",                   ZL_ListNotice,                 kFrameVer, true,  true,  nullptr),
    ROW(0x01000402, "deal_notice",                   ZL_DealNotice,                 kFrameVer, true,  true,  nullptr),
    ROW(0x01000403, "delete_notice",                 ZL_DeleteNotice,               kFrameVer, true,  true,  nullptr),
    ROW(0x01000501, "roundtable_create",             ZL_RoundTableCreate,           kFrameVer, true,  true,  nullptr),
    ROW(0x01000502, "roundtable_dismiss",            ZL_RoundTableDismiss,          kFrameVer, true,  true,  nullptr),
    ROW(0x01000503, "roundtable_quit",               ZL_RoundTableQuit,             kFrameVer, true,  true,  nullptr),
    ROW(0x01000504, nullptr,                         ZL_RoundTableList,             kFrameVer, true,  false, OnRoundtableListResult),
    ROW(0x01000505, "roundtable_info",               ZL_RoundTableInfo,             kFrameVer, true,  true,  OnRoundtableInfoResult),
    ROW(0x01000506, "roundtable_setting",            ZL_RoundTableSetting,          kFrameVer, true,  true,  nullptr),
    ROW(0x01000507, "roundtable_update_members",     ZL_RoundTableUpdateMember,     kFrameVer, true,  true,  nullptr),
    ROW(0x01000508, "roundtable_update_memberinfo",  ZL_RoundTableUpdateMemberInfo, kFrameVer, true,  true,  nullptr),
    ROW(0x01000601, "fix_contact",                   ZL_FixContact,                 kFrameVer, true,  true,  nullptr),
    ROW(0x01000602, "set_im_notify",                 ZL_ImNotify,                   kFrameVer, true,  true,  nullptr),
    ROW(0x01000701, "set_voice_listened",            ZL_VoiceListened,              kFrameVer, true,  true,  nullptr),
    ROW(0x02000101, "get_user_info",                 ZL_GetUserInfo,                kFrameVer, true,  true,  OnGetUserInfoResult),
    ROW(0x02000102, "get_user_face",                 ZL_GetUserFace,                kFrameVer, true,  true,  nullptr),
    ROW(0x02000103, "get_user_setting",              ZL_GetUserSetting,             kFrameVer, true,  true,  nullptr),
    ROW(0x02000104, "set_user_setting",              ZL_SetUserSetting,             kFrameVer, true,  false, nullptr),
    ROW(0x02000106, "get_user",                      ZL_GetUser,                    kFrameVer, true,  true,  nullptr),
    ROW(0x02000107, "set_user_info",                 ZL_SetUserInfo,                kFrameVer, true,  false, nullptr),
    ROW(0x02000203, "nearby",                        ZL_NearByFriend,               kFrameVer, true,  true,  nullptr),
    ROW(0x02000205, "add_friend",                    ZL_AddFriend,                  kFrameVer, true,  true,  nullptr),
    ROW(0x02000206, "remove_friend",                 ZL_RemoveFriend,               kFrameVer, true,  true,  nullptr),
    ROW(0x02000207, "update_remark",                 ZL_UpdateRemark,               kFrameVer, true,  true,  nullptr),
    ROW(0x02000208, "edit_group",                    ZL_EditGroup,                  kFrameVer, true,  true,  nullptr),
    ROW(0x02000209, "search_user",                   ZL_SearchUsers,                kFrameVer, true,  true,  nullptr),
    ROW(0x0200020f, "get_friend",                    ZL_GetFriend,                  kFrameVer, true,  true,  OnGetFriendResult),
    ROW(0x02000210, "add_black",                     ZL_AddBlackList,               kFrameVer, true,  true,  nullptr),
    ROW(0x02000211, "move_group",                    ZL_MoveGroup,                  kFrameVer, true,  true,  nullptr),
    ROW(0x02000212, nullptr,                         ZL_GroupList,                  kFrameVer, false, false, OnGroupListResult),
    ROW(0x02000213, nullptr,                         ZL_FriendList,                 kFrameVer, true,  false, OnFriendListResult),
    ROW(0x02000214, "del_group",                     ZL_DelGroup,                   kFrameVer, true,  true,  nullptr),
};
#undef ROW
#undef ROW_STARTS
// clang-format on

constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// Fails the build when a row is added or dropped without changing this number. It checks the count
// only: a row replaced by a duplicate of another would still pass.
static_assert(kRowCount == 49, "one row per server command");

}  // namespace

// The count is written unconditionally, so the pointer must not be null. The array has static
// storage: callers borrow it and must not free it.
const CommandRow* CommandRows(size_t* count) {
  *count = kRowCount;
  return kRows;
}

// Key 0 is a real key, sign-in, so only the null pointer says that nothing matched. Callers must
// test for it unless the key is known to be in the table.
const CommandRow* FindCommandByKey(int32_t cmd_key) {
  for (const CommandRow& row : kRows) {
    if (row.cmd_key == cmd_key) return &row;
  }
  return nullptr;
}

const CommandRow* FindCommandByKeyword(const std::string& keyword) {
  for (const CommandRow& row : kRows) {
    // The null test has to come first, because comparing a std::string with a null pointer is
    // undefined and four rows have no keyword. The comparison takes the whole text and its case:
    // get_user finds key 0x02000106, not the earlier get_user_info row, and Get_User or an empty
    // keyword finds nothing.
    if (row.keyword != nullptr && keyword == row.keyword) return &row;
  }
  return nullptr;
}
