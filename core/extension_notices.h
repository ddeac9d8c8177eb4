// The extension notice is the server's open channel: a kind `t` and a JSON
// payload. Each handled kind updates the store (notice items entering the
// message list, round-table, user and own-profile changes, entries and
// cached messages leaving) or signals the host; every other kind changes
// nothing. The notice is logged and passed to the host afterwards either way.
//
// Payload members of a JSON type a kind does not read count as absent.
#ifndef ZELANI_CORE_EXTENSION_NOTICES_H_
#define ZELANI_CORE_EXTENSION_NOTICES_H_

#include "im/im_notice.pb.h"

class CZLClient;
class ZL_IncomingMessage;

// Runs the handler of the notice's kind, on the host's thread.
void HandleExtensionNotice(ZL_IncomingMessage& notice, CZLClient& client);

void OnFriendVerifyExtension(const im::notice::Extension& ext, CZLClient& client);
void OnCommunityNoticeExtension(const im::notice::Extension& ext, CZLClient& client);
void OnSystemNoticeExtension(const im::notice::Extension& ext, CZLClient& client);
void OnAffairsNoticeExtension(const im::notice::Extension& ext, CZLClient& client);
void OnRoundtableMemberInfoExtension(const im::notice::Extension& ext, CZLClient& client);
void OnFriendInfoExtension(const im::notice::Extension& ext, CZLClient& client);
void OnOwnInfoExtension(const im::notice::Extension& ext, CZLClient& client);
void OnNoticeCountExtension(const im::notice::Extension& ext, CZLClient& client);
void OnExtensionSignal(const im::notice::Extension& ext, CZLClient& client);
void OnContactClearedExtension(const im::notice::Extension& ext, CZLClient& client);
void OnMessagesReadExtension(const im::notice::Extension& ext, CZLClient& client);

#endif  // ZELANI_CORE_EXTENSION_NOTICES_H_
