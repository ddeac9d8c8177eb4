// The message-server session: the one place where the client meets the
// network layer. A process-wide singleton, it numbers every command a
// sender hands it, keeps it pending, serializes it and passes the bytes to
// the message connection; it matches each answer to its command by
// sequence number, routes pushed frames to the notice handler, and reports
// every result, time-out and connection event to its observer.
//
// Each pending command is reported once: with its answer or with its
// time-out, whichever comes first; it is then finished. A connection
// failure that names it is reported as well and does not finish it; one
// that names a finished or handed-back command still reaches the observer,
// once, without the command. Only answers are ever dropped. A command that
// times out while its frame still waits to be sent is taken out of the send
// queue before it is reported.
//
// The connection begins with its sign-in (kConnFlagSigninFirst): a command
// other than a sign-in (MsgWrap::SignsIn) handed over while the connection
// in use has not signed in is kept and times out, its frame never sent. An
// answer that accepts a sign-in (MsgWrap::SignInAccepted) signs in the
// connection that carried it, before it is reported. Frames held when a
// connection fails are dropped with it; their commands time out. The
// limit of 77 is for commands the client has not handed back: a send that
// finds 77 first moves the cancelled ones out of the pending map into a
// retired list, and the next 1000 ms tick deletes cancelled and retired
// commands alike, on the network thread.
//
// The entry points run on the host's thread; the network callbacks and
// every observer call run on the network thread, never with the session
// lock held.
#ifndef ZELANI_NET_MESSAGE_SERVER_SESSION_H_
#define ZELANI_NET_MESSAGE_SERVER_SESSION_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "net/message_connection.h"
#include "net/msg_handler.h"
#include "net/msg_wrap.h"
#include "net/net_operation.h"
#include "net/sd_lock.h"

constexpr uint32_t kSessionMaxPending = 77;
constexpr uint32_t kSessionTickMs = 1000;
constexpr uint32_t kSessionFirstPass = 128;  // bytes tried before the exact size
constexpr uint32_t kSessionConnectionFlags = 2;  // encrypted bodies

class MessageServerSession {
 public:
  MessageServerSession(const char* host, uint16_t port, int user_id, MsgHandler* observer, int timeout_ms);
  // Stops the timer, closes the connection and stops the network layer
  // (joining its thread) before anything it could still touch is deleted.
  ~MessageServerSession();
  MessageServerSession(const MessageServerSession&) = delete;
  MessageServerSession& operator=(const MessageServerSession&) = delete;

  // The set-up steps in order; on a failure the steps that succeeded are
  // undone and the failing step's code is returned.
  int Start();

  // 1624 when not running or without a command; 1025 with 77 or more
  // pending (nothing numbered); 0 when the frame was queued; -1 when a
  // later step failed or the connection refused the frame (not signed in,
  // queue full), in which case the session keeps the command and reports
  // it as timed out.
  int Send(MsgWrap* command);
  // Null when nothing is pending under that sequence. A retired command is
  // found as finished: whatever arrives for it is ignored.
  MsgWrap* FindPending(uint32_t sequence, bool* finished);
  int SetNoticeHandler(MsgWrap* handler);
  MsgWrap* GetNoticeHandler();
  // One tick: deletes cancelled commands, reports those whose time-out
  // has passed.
  int ExpirePending();
  int DropPending();
  int NotifyObserver(int event, int id, MsgWrap* command);

  // The network callbacks.
  int OnNetworkEvent(uint32_t sequence, int event, const uint8_t* data, uint32_t length, int is_push);

  bool running() const { return running_; }
  // The commands in the pending map, retired ones not counted.
  uint32_t pending_count();
  // The last sequence number given; a test moves it to see the wrap.
  void set_last_sequence(uint32_t sequence);

 private:
  struct Pending {
    MsgWrap* command;
    bool finished;
  };

  uint32_t NextSequence();
  void MarkFinished(uint32_t sequence);
  // Under the lock: the cancelled commands leave the map for the retired list.
  void RetireCancelled();

  SdLock lock_;
  std::map<uint32_t, Pending> pending_;
  std::vector<std::pair<uint32_t, MsgWrap*>> retired_;  // by sequence, for the next tick
  uint32_t counter_ = 0;
  ConnectionId connection_ = 0;
  OperationId timer_ = 0;  // 0: none (operation ids are never 0)
  std::string host_;
  uint16_t port_;
  int user_id_;
  uint32_t timeout_ms_;
  MsgHandler* observer_;
  MsgWrap* notice_handler_ = nullptr;
  std::vector<MsgWrap*> retired_handlers_;
  std::atomic<bool> running_{true};
  bool layer_started_ = false;
  bool fatal_reported_ = false;
};

// 0, or 1025 when the session cannot be created, or the code of the
// set-up step that failed. 0 when the session exists already.
int SessionCreate(const char* host, uint16_t port, int user_id, MsgHandler* observer, int timeout_ms);
int SessionDestroy();
// 1624 without a session or a command, else MessageServerSession::Send.
int SessionSend(MsgWrap* command);
// 1025 without a session or a handler. The session owns the handler.
int SessionSetNoticeHandler(MsgWrap* handler);
// -1 when there is no session.
int SessionInstance(MessageServerSession** out);
bool SessionIsOpen();

// The network layer's event callback and the 1000 ms timer.
int SessionOnNetworkEvent(ConnectionId id, uint32_t sequence, int event, const void* data, uint32_t length,
                          void* context, int is_push);
int SessionOnTimer(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);

#endif  // ZELANI_NET_MESSAGE_SERVER_SESSION_H_
