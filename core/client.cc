#include "core/client.h"

#include <algorithm>
#include <exception>
#include <new>

#include "base/text.h"
#include "core/commands.h"
#include "core/first_download.h"
#include "core/held_slots.h"
#include "core/host_slot_call.h"
#include "core/incoming_message.h"
#include "core/server_endpoint.h"
#include "net/message_server_session.h"

CZLClient::CZLClient(LocalStore* store, Logger* log) : store_(store), log_(log) {
  store_->message_list.AddObserver(this);
}

CZLClient::~CZLClient() {
  // The observer entry stays in the message list: with the session stopped
  // nothing adds to the list any more, and destroying it calls no observer.
  if (owns_session_) SessionDestroy();
}

int CZLClient::Connect(const std::string& host, uint16_t port, int timeout_ms) {
  connected_ = true;
  SessionDestroy();
  owns_session_ = false;
  int rc = SessionCreate(host.c_str(), port, store_->user_id, this, timeout_ms);
  if (rc != 0) return rc;
  owns_session_ = true;
  // The receiver reaches the host through this client's host pointer only,
  // never through GetClient, which could build a client on the network
  // thread. The session owns it from here.
  auto* receiver = new (std::nothrow) ZL_IncomingMessage(&host_);
  if (receiver == nullptr) {
    SessionDestroy();
    owns_session_ = false;
    return ERR_NO_ROOM;
  }
  return SessionSetNoticeHandler(receiver);
}

int CZLClient::OnMessage(int event, int id, MsgWrap* object) {
  // Pushed notices reach the host through their receiver.
  if (id == NOTICE_OBJECT_ID) return 0;
  if (event == EVENT_CONNECTION_LOST || event == EVENT_PEER_CLOSED) {
    connections_lost_.fetch_add(1, std::memory_order_acq_rel);
  } else if (event == EVENT_FRAME_RECEIVED) {
    // The host gets the object only after this, through its own queue.
    if (auto* command = dynamic_cast<CZLMsg*>(object)) command->answered_after_losses = connections_lost();
  }
  try {
    HostCommandEvent(event, id, object);
  } catch (const std::exception& e) {
    log_->Write(2, "[OnMessage] %s", e.what());
  } catch (...) {
    log_->Write(2, "[OnMessage] unknown exception");
  }
  return 0;
}

void CZLClient::PrepareData() {
  // Refused sends answer waiting queries: after the download's effect.
  HeldSlots held(*this, "PrepareData");
  if (prepared_) {
    AskFailedStepsAgain(*this, true);
    return;
  }
  if (!store_->IsSignedIn()) {
    is_need_prepare_data_ = true;
    return;
  }
  prepared_ = true;
  StartDownload(*this);
}

void CZLClient::NoteSignedIn(const CZLMsg& signin) {
  // A result handed back without the network thread's report (a test's)
  // counts as answered now.
  signed_in_after_losses_ = signin.answered_after_losses.value_or(connections_lost());
}

bool CZLClient::SigninAnswerOutlived(const CZLMsg& signin) const {
  if (!signin.answered_after_losses) return false;
  // A host that hands back a connection event the network thread never
  // reported (a test's) outlives nothing by it.
  return *signin.answered_after_losses < std::min(losses_handed_back_, connections_lost());
}

bool CZLClient::SignedInOnCurrentConnection() const {
  return store_->IsSignedIn() && signed_in_after_losses_ == connections_lost();
}

bool CZLClient::Hold(std::function<void()> call) {
  if (holding_ == nullptr) return false;
  holding_->Add(std::move(call));
  return true;
}

// A held slot calls itself again at the release, when nothing holds.

HOST_SLOT_CALL void CZLClient::HostUnreadTotal(int32_t total) {
  if (HeldSlots* held = holding_) {
    // After a nested event has changed the list, the total it has now.
    held->Add([this, held, total] {
      HostUnreadTotal(held->ListChanged() ? store_->message_list.TotalCount() : total);
    });
    return;
  }
  if (HostCallback* h = host()) h->OnUnreadTotal(total);
}

HOST_SLOT_CALL void CZLClient::HostExtensionSignal() {
  if (Hold([this] { HostExtensionSignal(); })) return;
  if (HostCallback* h = host()) h->OnExtensionSignal();
}

void CZLClient::HostCommandEvent(int event, int id, MsgWrap* object) {
  // Network thread: never held.
  CallHostCommandEvent(host(), event, id, object);
}

// The texts move into a held call: an answer can be a large one.
HOST_SLOT_CALL void CZLClient::HostJsonResult(int32_t cookie1, int32_t cookie2, std::string callback,
                                              std::string json) {
  if (holding_ != nullptr) {
    Hold([this, cookie1, cookie2, callback = std::move(callback), json = std::move(json)]() mutable {
      HostJsonResult(cookie1, cookie2, std::move(callback), std::move(json));
    });
    return;
  }
  if (HostCallback* h = host()) h->OnJsonResult(cookie1, cookie2, callback.c_str(), json.c_str());
}

HOST_SLOT_CALL void CZLClient::HostNotice(std::string json) {
  if (holding_ != nullptr) {
    Hold([this, json = std::move(json)]() mutable { HostNotice(std::move(json)); });
    return;
  }
  if (HostCallback* h = host()) h->OnNotice(json.c_str());
}

HOST_SLOT_CALL void CZLClient::HostOwnFaceChanged(const std::string& face) {
  if (Hold([this, face] { HostOwnFaceChanged(face); })) return;
  if (HostCallback* h = host()) h->OnOwnFaceChanged(face.c_str());
}

HOST_SLOT_CALL void CZLClient::HostMessageAlert(int32_t type, const std::string& id, const std::string& face,
                                                const std::string& title, const std::string& content) {
  if (Hold([this, type, id, face, title, content] { HostMessageAlert(type, id, face, title, content); })) return;
  if (HostCallback* h = host()) h->OnMessageAlert(type, id.c_str(), face.c_str(), title.c_str(), content.c_str());
}

CZLClient* GetClient() {
  // The store and the logger are built before the client, so they are
  // destroyed after it: the client's destructor stops the session first.
  static CZLClient client(LocalStore::Instance(), Logger::Instance());
  if (!client.connected()) {
    ServerEndpoint endpoint = ReadServerEndpoint(ExeDirectory() + "cfg.ini");
    client.Connect(endpoint.host, endpoint.port);
  }
  return &client;
}
