#include "core/result_handlers.h"

#include <stdint.h>

#include <string>

#include "base/text.h"
#include "core/client.h"
#include "core/commands.h"
#include "core/first_download.h"
#include "core/result_writers.h"
#include "core/waiting_queries.h"
#include "store/local_store.h"

void OnSigninResult(CZLClient& client, CZLMsg& command) {
  if (!command.response_frame.state() || client.SigninAnswerOutlived(command)) return;
  client.store().own_user.online = true;
  client.NoteSignedIn(command);
}

void StartDownloadAskedBeforeSignin(CZLClient& client, CZLMsg& command) {
  if (!command.response_frame.state() || client.SigninAnswerOutlived(command)) return;
  if (client.is_need_prepare_data_) {
    client.log().Write(0, "is_need_prepare_data_ is true");
    client.is_need_prepare_data_ = false;
    client.PrepareData();
  }
}

namespace {

bool Succeeded(const CZLMsg& command) { return command.response_frame.state(); }

// A contact id naming a round table begins with 'T'.
int32_t ContactTypeOfId(const std::string& id) { return id[0] == 'T' ? kTypeRoundtable : kTypeChat; }

}  // namespace

void OnSendMessageResult(CZLClient& client, CZLMsg& command) {
  auto& send = static_cast<ZL_SendMessage&>(command);
  if (!Succeeded(send)) return;
  LocalStore& store = client.store();
  store.recent_contacts.UpdateFromSentMessage(Utf8ToAnsi(send.request.to_id()), send.request.body().b(),
                                              Utf8ToAnsi(send.response.mid()), send.response.time());
  store.history_cache.AddSentMessage(send.request, send.response);
}

void OnListHistoryResult(CZLClient& client, CZLMsg& command) {
  auto& list = static_cast<ZL_ListHistory&>(command);
  if (!Succeeded(list)) return;
  client.store().history_cache.AddHistoryPage(list.request, list.response);
}

void OnAddContactResult(CZLClient& client, CZLMsg& command) {
  auto& add = static_cast<ZL_AddLastContact&>(command);
  if (!Succeeded(add)) return;
  for (const std::string& id : add.request.to_id()) {
    // An empty id has '\0' as its first character, so it would pass for a one-to-one chat and be
    // listed with no id.
    if (id.empty()) continue;
    client.store().recent_contacts.AddIfMissing(Utf8ToAnsi(id), ContactTypeOfId(id));
  }
}

void OnDelContactResult(CZLClient& client, CZLMsg& command) {
  auto& del = static_cast<ZL_DelLastContact&>(command);
  if (!Succeeded(del)) return;
  for (const std::string& id : del.request.to_id()) {
    if (id.empty()) continue;
    client.store().recent_contacts.Remove(ContactTypeOfId(id), Utf8ToAnsi(id));
  }
}

void OnGetStatusResult(CZLClient& client, CZLMsg& command) {
  auto& status = static_cast<ZL_GetStatus&>(command);
  if (!Succeeded(status)) return;
  WriteStatus(client.store(), status.response);
}

void OnGetUserInfoResult(CZLClient& client, CZLMsg& command) {
  auto& info = static_cast<ZL_GetUserInfo&>(command);
  bool own_profile = false;
  if (Succeeded(info)) {
    LocalStore& store = client.store();
    // The write comes first because the face sent to the host is read back from the record it
    // fills. A response with user id 0 gives kNone and so does not count as the own profile.
    own_profile = WriteUserInfo(store, info.response) == ProfileTarget::kOwnUser;
    if (own_profile) {
      // Every time, also when the face did not change.
      client.HostOwnFaceChanged(AnsiToUtf8(store.own_user.face));
      client.self_loaded_ = true;
      AnswerSelfUserInfoQueue(client);
    }
  }
  // Also a failed one: the chain counts its profiles either way.
  ProfileArrived(client, command, own_profile);
}

void OnGetFriendResult(CZLClient& client, CZLMsg& command) {
  auto& info = static_cast<ZL_GetFriend&>(command);
  if (!Succeeded(info)) return;
  WriteFriend(client.store(), info.response);
  if (info.response.user_id() != 0) FriendNamedByServer(client, info.response.user_id());
}

void OnRoundtableInfoResult(CZLClient& client, CZLMsg& command) {
  auto& info = static_cast<ZL_RoundTableInfo&>(command);
  if (!Succeeded(info)) return;
  // Members are only added, so one missing from the response stays listed.
  WriteRoundtableInfo(client.store(), info.response);
}
