#include "net/message_server_session.h"

#include <atomic>

#include "net/net_errors.h"
#include "net/net_layer.h"
#include "net/sd_thread.h"
#include "net/slab_allocator.h"

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// constructed object behind it.
std::atomic<MessageServerSession*> g_session{nullptr};


// The observer call that a step decided on under the lock, made after.
struct Report {
  int event;
  MsgWrap* command;
};

}  // namespace

// Starts nothing on the network: that can fail, and Start can return the error. A null host is
// replaced because std::string may not be built from a null pointer.
MessageServerSession::MessageServerSession(const char* host, uint16_t port, int user_id, MsgHandler* observer,
                                           int timeout_ms)
    : host_(host != nullptr ? host : ""),
      port_(port),
      user_id_(user_id),
      timeout_ms_(static_cast<uint32_t>(timeout_ms)),
      observer_(observer) {
  sd_init_lock(&lock_);
}

int MessageServerSession::Start() {
  int rc = net_init();
  if (rc != 0) return rc;
  layer_started_ = true;
  rc = net_set_event_callback(SessionOnNetworkEvent, this);
  if (rc == 0) {
    rc = net_conn_open(host_.c_str(), port_, kSessionConnectionFlags | kConnFlagSigninFirst,
                       static_cast<uint32_t>(user_id_), &connection_);
  }
  if (rc == 0) {
    rc = net_timer_start(SessionOnTimer, -1, kSessionTickMs, 0, this, &timer_);
    if (rc != 0) timer_ = 0;
  }
  if (rc != 0) {
    running_ = false;
    if (connection_ != 0) net_conn_close(connection_);
    connection_ = 0;
    net_set_event_callback(nullptr, nullptr);
    net_uninit();
    layer_started_ = false;
  }
  return rc;
}

MessageServerSession::~MessageServerSession() {
  // Cleared first: from here on NotifyObserver refuses to call the observer, so it hears nothing
  // of the teardown.
  running_ = false;
  if (layer_started_) {
    if (timer_ != 0) net_timer_stop(timer_);
    if (connection_ != 0) net_conn_close(connection_);
    net_set_event_callback(nullptr, nullptr);
    // The network thread has ended once this returns: nothing below can
    // be in use on it.
    net_uninit();
  }
  DropPending();
  delete notice_handler_;
  for (MsgWrap* handler : retired_handlers_) delete handler;
  sd_uninit_lock(&lock_);
}

// The caller holds lock_. With counter_ at 0xFFFFFFFE the loop passes over 0xFFFFFFFF and 0 and
// returns 1, or the next number that is not pending.
uint32_t MessageServerSession::NextSequence() {
  // 0 means "no command" and 0xFFFFFFFF a close by the peer, so neither
  // numbers one; neither does a number still pending after a wrap. Retired
  // numbers are at most one tick old, far less than a wrap.
  uint32_t s = counter_;
  do {
    ++s;
  } while (s == kSequenceNone || s == kSequencePeerClosed || pending_.count(s) != 0);
  counter_ = s;
  return s;
}

int MessageServerSession::Send(MsgWrap* command) {
  if (!running_ || command == nullptr) return ERR_INVALID_ARG;
  uint32_t sequence = 0;
  sd_lock(&lock_);
  if (pending_.size() >= kSessionMaxPending) RetireCancelled();
  if (pending_.size() >= kSessionMaxPending) {
    sd_unlock(&lock_);
    return ERR_NO_ROOM;
  }
  sequence = NextSequence();
  pending_[sequence] = Pending{command, false};
  command->StampSendTime();
  sd_unlock(&lock_);

  // From here on the command is the session's, whatever happens.
  void* buffer = nullptr;
  uint32_t size = kSessionFirstPass;
  int rc = sd_malloc(size, &buffer);
  if (rc == 0) rc = command->Serialize(static_cast<uint8_t*>(buffer), &size);
  if (rc == ERR_NO_ROOM) {
    sd_free(buffer);
    buffer = nullptr;
    rc = sd_malloc(size, &buffer);
    if (rc == 0) rc = command->Serialize(static_cast<uint8_t*>(buffer), &size);
  }
  // A connection that has not signed in refuses anything but a sign-in:
  // the command then times out, as one whose frame could not be queued.
  if (rc == 0) rc = net_conn_send(connection_, sequence, buffer, size, command->SignsIn());
  sd_free(buffer);
  return rc == 0 ? 0 : ERR_FAILED;
}

// The caller holds lock_. This makes room but deletes nothing, because the network thread may be
// using a command at this moment; the next tick deletes what is moved here.
void MessageServerSession::RetireCancelled() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.command->IsCancelled()) {
      retired_.emplace_back(it->first, it->second.command);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

// A retired command is still found but counts as finished, so a late answer to it is dropped
// quietly instead of being treated as unknown.
MsgWrap* MessageServerSession::FindPending(uint32_t sequence, bool* finished) {
  sd_lock(&lock_);
  MsgWrap* command = nullptr;
  bool done = false;
  auto it = pending_.find(sequence);
  if (it != pending_.end()) {
    command = it->second.command;
    done = it->second.finished;
  } else {
    for (const auto& entry : retired_) {
      if (entry.first != sequence) continue;
      command = entry.second;
      done = true;
    }
  }
  if (finished != nullptr) *finished = done;
  sd_unlock(&lock_);
  return command;
}

// The entry stays in pending_, and counts towards its limit, until the command is cancelled; the
// mark only stops further results and the time-out.
void MessageServerSession::MarkFinished(uint32_t sequence) {
  sd_lock(&lock_);
  auto it = pending_.find(sequence);
  if (it != pending_.end()) it->second.finished = true;
  sd_unlock(&lock_);
}

// On success the session owns the handler and deletes it in its destructor.
int MessageServerSession::SetNoticeHandler(MsgWrap* handler) {
  if (handler == nullptr) return ERR_NO_ROOM;
  sd_lock(&lock_);
  // A handler being replaced may still be in use on the network thread;
  // it goes with the session.
  if (notice_handler_ != nullptr) retired_handlers_.push_back(notice_handler_);
  notice_handler_ = handler;
  sd_unlock(&lock_);
  return 0;
}

MsgWrap* MessageServerSession::GetNoticeHandler() {
  sd_lock(&lock_);
  MsgWrap* handler = notice_handler_;
  sd_unlock(&lock_);
  return handler;
}

// Includes finished commands not yet cancelled, but not retired ones.
uint32_t MessageServerSession::pending_count() {
  sd_lock(&lock_);
  uint32_t n = static_cast<uint32_t>(pending_.size());
  sd_unlock(&lock_);
  return n;
}

// Numbering goes on after this value: 41 makes the next command 42, unless 42 is still pending.
void MessageServerSession::set_last_sequence(uint32_t sequence) {
  sd_lock(&lock_);
  counter_ = sequence;
  sd_unlock(&lock_);
}

int MessageServerSession::ExpirePending() {
  if (!running_) return 0;
  std::vector<std::pair<uint32_t, MsgWrap*>> cancelled;
  std::vector<std::pair<uint32_t, MsgWrap*>> expired;
  sd_lock(&lock_);
  cancelled.swap(retired_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    MsgWrap* command = it->second.command;
    if (command->IsCancelled()) {
      cancelled.emplace_back(it->first, command);
      it = pending_.erase(it);
      continue;
    }
    if (!it->second.finished && command->IsExpired(timeout_ms_)) {
      it->second.finished = true;
      expired.emplace_back(it->first, command);
    }
    ++it;
  }
  sd_unlock(&lock_);

  // Only this thread deletes commands, so they stay valid without the lock.
  for (const auto& entry : cancelled) {
    net_conn_forget(connection_, entry.first);
    delete entry.second;
  }
  // A layer that died below is reported once; its commands still time out.
  if (!fatal_reported_ && net_fatal_status() != 0) {
    fatal_reported_ = true;
    NotifyObserver(EVENT_CONNECTION_LOST, 0, nullptr);
  }
  for (const auto& entry : expired) {
    // A frame still waiting to be sent is not sent once the host has
    // been told that its command failed.
    net_conn_forget(connection_, entry.first);
    NotifyObserver(EVENT_COMMAND_TIMEOUT, entry.second->GetId(), entry.second);
  }
  return 0;
}

int MessageServerSession::DropPending() {
  sd_lock(&lock_);
  std::map<uint32_t, Pending> all;
  all.swap(pending_);
  std::vector<std::pair<uint32_t, MsgWrap*>> retired;
  retired.swap(retired_);
  sd_unlock(&lock_);
  for (auto& entry : all) delete entry.second.command;
  for (auto& entry : retired) delete entry.second;
  return 0;
}

// A failure may be reported without a command, but event 0, a received frame, needs one.
int MessageServerSession::NotifyObserver(int event, int id, MsgWrap* command) {
  if (!running_ || observer_ == nullptr || (event == 0 && command == nullptr)) return ERR_INVALID_ARG;
  return observer_->OnMessage(event, id, command);
}

int MessageServerSession::OnNetworkEvent(uint32_t sequence, int event, const uint8_t* data, uint32_t length,
                                         int is_push) {
  if (is_push) {
    MsgWrap* handler = GetNoticeHandler();
    if (handler == nullptr) return event == 0 ? ERR_NO_ROOM : 0;
    handler->OnResult(event, data, length);
    return NotifyObserver(event, handler->GetId(), handler);
  }
  bool finished = false;
  MsgWrap* command = FindPending(sequence, &finished);
  if (command == nullptr || finished || command->IsCancelled()) {
    // Only answers are dropped here, late ones and those for nothing
    // pending. A failure still reaches the observer, once: without the
    // command, which the host holds already or has handed back.
    if (event == 0) return command == nullptr ? ERR_NO_ROOM : 0;
    return NotifyObserver(event, 0, nullptr);
  }
  command->OnResult(event, data, length);
  if (event == 0) {
    // Before the report, so that what the host sends once it holds the
    // answer finds the connection signed in. The call is made while the
    // socket that carried the answer is still the one in use.
    if (command->SignInAccepted()) net_conn_signed_in(connection_, sequence);
    MarkFinished(sequence);
  }
  return NotifyObserver(event, command->GetId(), command);
}

// With a session already open this returns 0 and ignores the new arguments.
int SessionCreate(const char* host, uint16_t port, int user_id, MsgHandler* observer, int timeout_ms) {
  if (g_session.load(std::memory_order_acquire) != nullptr) return 0;
  MessageServerSession* session =
      new (std::nothrow) MessageServerSession(host, port, user_id, observer, timeout_ms);
  if (session == nullptr) return ERR_NO_ROOM;
  // Published first: the network callbacks find the session by it.
  g_session.store(session, std::memory_order_release);
  int rc = session->Start();
  if (rc != 0) {
    // Start has already rolled the network back, so no callback needs the pointer any more and it
    // can be withdrawn before the delete.
    g_session.store(nullptr, std::memory_order_release);
    delete session;
  }
  return rc;
}

int SessionDestroy() {
  MessageServerSession* session = g_session.load(std::memory_order_acquire);
  if (session == nullptr) return 0;
  // The destructor stops the network thread while the callbacks can
  // still find the session; it is unpublished only once nothing runs.
  delete session;
  g_session.store(nullptr, std::memory_order_release);
  return 0;
}

int SessionSend(MsgWrap* command) {
  MessageServerSession* session = g_session.load(std::memory_order_acquire);
  if (session == nullptr || command == nullptr) return ERR_INVALID_ARG;
  return session->Send(command);
}

int SessionSetNoticeHandler(MsgWrap* handler) {
  MessageServerSession* session = g_session.load(std::memory_order_acquire);
  if (session == nullptr || handler == nullptr) return ERR_NO_ROOM;
  return session->SetNoticeHandler(handler);
}

int SessionInstance(MessageServerSession** out) {
  MessageServerSession* session = g_session.load(std::memory_order_acquire);
  if (out != nullptr) *out = session;
  return session != nullptr ? 0 : -1;
}

bool SessionIsOpen() { return g_session.load(std::memory_order_acquire) != nullptr; }

int SessionOnNetworkEvent(ConnectionId, uint32_t sequence, int event, const void* data, uint32_t length,
                          void* context, int is_push) {
  MessageServerSession* session = static_cast<MessageServerSession*>(context);
  if (session == nullptr || !SessionIsOpen() || !session->running()) return ERR_INVALID_ARG;
  return session->OnNetworkEvent(sequence, event, static_cast<const uint8_t*>(data), length, is_push);
}

int SessionOnTimer(OpTarget*, int result, int, uint32_t, OperationId) {
  // A tick arrives as ERR_FAILED, as in conn_keepalive_tick; other results are not ticks.
  if (result != ERR_FAILED) return 0;
  MessageServerSession* session = nullptr;
  if (SessionInstance(&session) != 0) return 0;
  return session->ExpirePending();
}
