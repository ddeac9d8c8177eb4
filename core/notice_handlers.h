// What the client does with a pushed notice handed back by the host: one
// handler per notice type writes the notice's log line, updates the store
// and passes the notice to the host as JSON; extension notices go further to
// the extension handlers by their kind. The notice object is deleted last.
//
// Everything here runs on the host's thread, inside HandlePbMsg.
#ifndef ZELANI_CORE_NOTICE_HANDLERS_H_
#define ZELANI_CORE_NOTICE_HANDLERS_H_

#include <string>

class CZLClient;
class ZL_IncomingMessage;

// Takes the notice object over and deletes it, whatever happens; null does
// nothing. Nothing is thrown out of it.
void HandleNotice(CZLClient& client, ZL_IncomingMessage* notice);

void OnChatNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
void OnAddFriendNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
void OnDelFriendNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
void OnFriendStatusNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
void OnGroupAddMemberNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
void OnGroupDelMemberNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
void OnGroupMemberStatusNotice(CZLClient& client, ZL_IncomingMessage& notice,
                               const std::string* json);
void OnFriendReadNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
void OnSelfReadNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
void OnGroupMemberReadNotice(CZLClient& client, ZL_IncomingMessage& notice,
                             const std::string* json);
void OnTypingNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);
// The extension notice's own row: its store work ran before its JSON was
// made (HandleExtensionNotice), so only the host is left.
void OnExtensionNotice(CZLClient& client, ZL_IncomingMessage& notice, const std::string* json);

#endif  // ZELANI_CORE_NOTICE_HANDLERS_H_
