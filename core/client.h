// The client: the library's one connection to the message server and its
// road to the host. It keeps the host's callback object, creates the
// message-server session once, forwards every session event to the host on
// the network thread, dispatches the host's commands, handles the results
// the host hands back, and starts the first download of the user's data.
//
// The process has one client, GetClient(), built on first use; a client can
// also be built on its own over a store and a logger of the caller's (tests
// and fuzzers do). Everything but OnMessage runs on the host's thread.
#ifndef ZELANI_CORE_CLIENT_H_
#define ZELANI_CORE_CLIENT_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/command_sender.h"
#include "core/first_download.h"
#include "core/logger.h"
#include "net/msg_handler.h"
#include "store/local_store.h"
#include "store/message_list.h"
#include "zelani/host.h"

class CZLMsg;
class HeldSlots;

// A local query waiting for data that is not loaded yet.
struct DeferredQuery {
  int32_t cookie1 = 0;
  int32_t cookie2 = 0;
  std::string call_param;  // empty unless the answer needs it later
  std::string callback;
};

class CZLClient final : public MsgHandler, public CMessageListObserver {
 public:
  static constexpr int kCommandTimeoutMs = 30000;

  // Registers with the store's message list. The store and the logger must
  // outlive the client; the defaults are the process's own, built here
  // first so that they do.
  explicit CZLClient(LocalStore* store = LocalStore::Instance(), Logger* log = Logger::Instance());
  // Stops the session this client created (its network thread is joined)
  // before anything it could call is gone.
  ~CZLClient();
  CZLClient(const CZLClient&) = delete;
  CZLClient& operator=(const CZLClient&) = delete;

  // Creates the session for `host`:`port` with the store's user id at this
  // moment, replacing any session there is, and installs the receiver of
  // pushed frames. Marks the client connected first, so a failed attempt is
  // never repeated. 0 or the failing step's code. Commands time out after
  // `timeout_ms` (tests shorten it).
  int Connect(const std::string& host, uint16_t port, int timeout_ms = kCommandTimeoutMs);
  bool connected() const { return connected_; }

  // The host's object; a later call replaces it. Read on both threads.
  void SetHost(HostCallback* host) { host_.store(host, std::memory_order_release); }
  HostCallback* host() const { return host_.load(std::memory_order_acquire); }

  // Network thread: passes a command's result, time-out or connection
  // event to the host, which hands it back through HandlePbMsg. Always 0.
  int OnMessage(int event, int id, MsgWrap* object) override;

  // One host command (UTF-8 texts): sent through its command's sender,
  // whose outcome is returned, answered from the store, queued, or ignored.
  // kRefused also when nothing goes out (a local answer, a queued or ignored
  // query): no result follows. Keywords compare exactly.
  // `download_run` marks a command the first download sends (none: the
  // host's).
  SendResult Dispatch(const std::string& call_type, const std::string& call_param, const std::string& callback,
                      int32_t cookie1, int32_t cookie2, std::optional<int32_t> download_run = std::nullopt);

  // An event the host handed back: a connection event clears what belongs
  // to one connection (the host hears of an unread total it changes); a
  // result or time-out runs the command's result handler, goes to the host
  // as JSON when asked for, and cancels the command (the session deletes
  // it at its next tick). The event's whole effect comes before its first
  // slot (held_slots.h).
  void HandlePbMsg(int event, int id, MsgWrap* object);

  // The message list's observer: an alert to the host for every item added
  // with notification, the recent contact's unread count cleared when an
  // entry goes, and the unread total (host thread).
  void OnItemAdded(int32_t type, ListItem* item, std::string id) override;
  void OnEntryRemoved(int32_t type, std::string id) override;
  void OnTotalChanged(int32_t total) override;

  // The first download: the own profile, then the group list, which the
  // result handlers follow up. Once, and only once signed in: asked before,
  // it runs when the sign-in succeeds. One that has not completed when the
  // connection is lost runs again when the next sign-in succeeds: the group
  // list and the friend pages again, then what it lacks. Called again while
  // a step of it has failed, it asks the failed steps again at once.
  void PrepareData();

  // A successful sign-in result: the user is signed in on the connection
  // that answered it.
  void NoteSignedIn(const CZLMsg& signin);
  // A sign-in answer that came before a connection loss the host has
  // already handed back: its connection is gone, and a later sign-in may
  // already have signed the user in on the next one. It signs nothing in.
  bool SigninAnswerOutlived(const CZLMsg& signin) const;
  // Signed in, and no connection has been lost since that sign-in's answer
  // came (as far as the network thread has reported).
  bool SignedInOnCurrentConnection() const;
  // Connection events the network thread has reported so far.
  uint32_t connections_lost() const { return connections_lost_.load(std::memory_order_acquire); }
  // The count of lost connections when the last sign-in was answered.
  uint32_t signed_in_after_losses() const { return signed_in_after_losses_; }

  // The host's slots; each does nothing while no host object is set, and
  // each is held while an event's effect is applied (held_slots.h).
  void HostUnreadTotal(int32_t total);
  void HostExtensionSignal();
  void HostCommandEvent(int event, int id, MsgWrap* object);
  void HostJsonResult(int32_t cookie1, int32_t cookie2, std::string callback, std::string json);
  void HostNotice(std::string json);
  void HostOwnFaceChanged(const std::string& face);
  void HostMessageAlert(int32_t type, const std::string& id, const std::string& face, const std::string& title,
                        const std::string& content);

  LocalStore& store() { return *store_; }
  Logger& log() { return *log_; }

  // State of the first download and the waiting queries, shared with the
  // result handlers (host thread only). A loaded flag is never cleared;
  // prepared_ is, by a connection event before the download completed.
  bool prepared_ = false;
  bool friends_loaded_ = false;
  bool roundtables_loaded_ = false;
  bool groups_loaded_ = false;
  bool self_loaded_ = false;
  std::vector<DeferredQuery> friend_list_queue_;
  std::vector<DeferredQuery> roundtable_list_queue_;
  std::vector<DeferredQuery> united_contact_list_queue_;
  std::vector<DeferredQuery> group_list_queue_;
  std::vector<DeferredQuery> self_user_info_queue_;
  bool is_need_prepare_data_ = false;
  DownloadProgress download_;

 private:
  friend class HeldSlots;

  // Holds `call` when a scope holds: true. Else the caller calls the slot.
  bool Hold(std::function<void()> call);

  // The result road of one command; may throw, HandlePbMsg catches.
  void HandleResult(int event, CZLMsg& command);
  std::string ResultJson(int event, CZLMsg& command);

  LocalStore* store_;
  Logger* log_;
  bool connected_ = false;
  bool owns_session_ = false;
  std::atomic<HostCallback*> host_{nullptr};
  HeldSlots* holding_ = nullptr;  // the scope that holds slots, if any
  // Counted on the network thread as each connection event is reported,
  // before the host hands it back: a result the host hands back first
  // already finds its connection gone.
  std::atomic<uint32_t> connections_lost_{0};
  uint32_t signed_in_after_losses_ = 0;
  // Connection events handed back so far (host thread).
  uint32_t losses_handed_back_ = 0;
};

// The process's client, built on first use; while it is not connected it
// connects to the endpoint in "cfg.ini" beside the executable.
CZLClient* GetClient();

#endif  // ZELANI_CORE_CLIENT_H_
