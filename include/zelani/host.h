// The host interface of libzelani.so: the host's callback object and the
// four exported functions. A host written in C++ (g++ or clang, Linux
// x86-64) needs this header alone; it links the library or loads it with
// dlopen and looks the four names up.
//
// Order of calls, all from one host thread and never two at once:
//  1. SetZelaniInfo once, before anything else; the connection to the
//     message server uses the user id given at the first export call.
//  2. JsonCall with "signin" and the sign-in parameters, then any other
//     keyword once signed in.
//  3. PrepareData, before or after sign-in; before, it runs when the
//     sign-in succeeds. Call it again while a list is answered in part:
//     it asks the steps of the download that failed again at once.
//  4. For every HostCallback::OnCommandEvent, exactly one HandlePbMsg with
//     the same three values, on the host thread. The object must not be
//     used after it has been handed back.
//
// The host object's life: the library's network thread may call
// OnCommandEvent at any moment until the library stops, which is at process
// end (after main has returned): dlclose does not unload it. The object
// must stay valid until then: make it a static object built before the
// first export call (such an object is destroyed after the library's own),
// or create it and never delete it. The same holds for whatever its
// OnCommandEvent touches, such as the host's queue of events.
//
// At its own exit the host need not hand back what is still queued, nor an
// event that arrives after its last hand-back: when the library stops it
// deletes the commands still pending. A notice object belongs to the host
// from OnCommandEvent until it is handed back, so one never handed back is
// not freed; hand back what is queued before main returns to leave none.
//
// A command the library refuses gets no answer at all, neither a command
// event nor a JSON result: a command for the server while not signed in, a
// "signin" while signed in, a call_param that does not convert (the library
// shows and logs the conversion error), the session full (77 commands not
// yet handed back) or missing, and a request whose frame would exceed the
// protocol's limit of 1,048,576 bytes (logged). The session is missing for
// the life of the process when the first export call could not set it up:
// the network layer could not start (no thread, memory or descriptor to be
// had), or cfg.ini names a host longer than 128 bytes. The log then holds
// the JsonCall lines, but nothing of the failure or the refusals.
// A server that refuses or cannot be reached is not that: the library
// tries the connection again.
//
// After a connection event (0x6401 or 0x6403) the host hands the event
// back before it signs in again: the library clears its signed-in flag only
// inside that HandlePbMsg, and until then a new "signin" is refused.
//
// Calls from within a slot: every slot but OnCommandEvent may call any of
// the four exports, for example from a dialog's message loop that hands
// queued events back with HandlePbMsg. The nested call runs at once and in
// full before it returns. An event has changed the store as a whole before
// its first slot is called, so the nesting ends as handing the same events
// back one after another would: a read notice handed back from within a
// chat's OnNotice finds the chat among the unread items and removes it.
// The slots of the running event that are still to come after the slot
// returns are called only for what still stands: no OnMessageAlert for an
// item a nested call removed, and OnUnreadTotal with the current total. A
// result's answer (OnJsonResult) comes before any slot of what the result
// starts, such as the first download that the sign-in starts.
//
// After a connection event the unread items are gone; when there were
// any, OnUnreadTotal reports 0 inside that HandlePbMsg.
//
// Nothing is started when the library is loaded: the client, the session
// and the log file come with the first export call.
#ifndef ZELANI_HOST_H_
#define ZELANI_HOST_H_

// A command or notice object of the library. The host never looks inside:
// it only hands the pointer back through HandlePbMsg.
class MsgWrap;

// The host's callback object. The library never creates or deletes it, and
// calls its eight slots in this order of the table. Every text is UTF-8,
// zero-terminated and valid only during the call.
class HostCallback {
 public:
  // 1. The number of unread items changed. Host thread.
  virtual void OnUnreadTotal(int total) = 0;
  // 2. Never called; the slot keeps the order of the table.
  virtual void Reserved() {}
  // 3. A pushed extension notice of the signalling kind arrived. Host thread.
  virtual void OnExtensionSignal() = 0;
  // 4. A command result, a time-out, a connection event or a pushed notice.
  //    Called on the library's network thread, until the library stops:
  //    hand the three values back with HandlePbMsg on the host thread.
  virtual void OnCommandEvent(int event, int id, MsgWrap* object) = 0;
  // 5. The answer to a JsonCall, with its own cookies and callback text.
  //    Host thread, inside JsonCall, HandlePbMsg or PrepareData.
  virtual void OnJsonResult(int cookie1, int cookie2, const char* callback, const char* json) = 0;
  // 6. A pushed notice as JSON. Host thread, inside HandlePbMsg.
  virtual void OnNotice(const char* json) = 0;
  // 7. The own user's face address is known or changed. Host thread.
  virtual void OnOwnFaceChanged(const char* face) = 0;
  // 8. An item was added to the list of unread items. Host thread.
  virtual void OnMessageAlert(int type, const char* id, const char* face, const char* title,
                              const char* content) = 0;

 protected:
  // The library never deletes the host object.
  ~HostCallback() = default;
};

#if defined(__GNUC__)
#define ZELANI_EXPORT __attribute__((visibility("default")))
#else
#define ZELANI_EXPORT
#endif

extern "C" {

// Stores the account values and the host object (a later call replaces
// both). user_id 0, or a null text1, text2 or host, is refused and logged.
ZELANI_EXPORT void SetZelaniInfo(int user_id, const char* text1, const char* text2, const char* text3,
                                 int number, const char* text4, HostCallback* host);

// One command: a keyword with its JSON parameters. cookie1, cookie2 and
// callback come back untouched with the answer. A null text is refused and
// logged.
ZELANI_EXPORT void JsonCall(const char* call_type, const char* call_param, const char* callback, int cookie1,
                            int cookie2);

// Hands back what HostCallback::OnCommandEvent reported.
ZELANI_EXPORT void HandlePbMsg(int event, int id, void* object);

// Starts the first download of the user's data; called before sign-in, it
// runs when the sign-in succeeds. A download cut short by a lost connection
// runs again after the next successful sign-in: the friend groups and the
// whole friend list again, then what did not load. A step that failed on a
// live connection (no answer within the command time-out, or refused by
// the server) is asked again by the library itself after a pause of 29 to
// 30 s, at most three times, and at once by the next call of PrepareData.
// Each pause comes to OnCommandEvent as a time-out (0x6402) of an object of
// the library's own: hand it back like any event. A pause that finds 77
// commands pending begins when the host next hands a command's result or
// time-out back. Once the
// download has completed, a call does nothing.
ZELANI_EXPORT void PrepareData(void);

}  // extern "C"

#endif  // ZELANI_HOST_H_
