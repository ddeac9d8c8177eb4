// The four exports. Each runs on the host's thread and lets no exception
// out: a failure below is written to the log at level 2 and the call
// returns.
#include <exception>
#include <string>

#include "core/client.h"
#include "core/logger.h"
#include "store/local_store.h"
#include "zelani/host.h"

namespace {

// Called from inside the catch handlers of Guarded, where a second exception would leave the
// export, so a failure of the logging itself is swallowed and the message is lost.
void LogFailure(const char* where, const char* what) {
  try {
    Logger::Instance()->Write(2, "[%s] %s", where, what);
  } catch (...) {
  }
}

// Runs `body`, logging whatever it throws under the export's name.
template <typename Body>
void Guarded(const char* where, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    LogFailure(where, e.what());
  } catch (...) {
    LogFailure(where, "unknown exception");
  }
}

}  // namespace

extern "C" ZELANI_EXPORT void SetZelaniInfo(int user_id, const char* text1, const char* text2, const char* text3,
                                            int number, const char* text4, HostCallback* host) {
  Guarded("SetZelaniInfo", [&] {
    // Only text3 and text4 may be null, and they are stored as empty strings. Any other null
    // pointer, or a user_id of 0, leaves both the account and the host as they were.
    if (user_id == 0 || text1 == nullptr || text2 == nullptr || host == nullptr) {
      Logger::Instance()->Write(0, "SetZelaniInfo invalid param!");
      return;
    }
    LocalStore::Instance()->SetAccount(user_id, text1, text2, text3 != nullptr ? text3 : "", number,
                                       text4 != nullptr ? text4 : "");
    // Set after the account, so if SetAccount throws, the previous host stays in place.
    GetClient()->SetHost(host);
  });
}

extern "C" ZELANI_EXPORT void JsonCall(const char* call_type, const char* call_param, const char* callback,
                                       int cookie1, int cookie2) {
  Guarded("JsonCall", [&] {
    if (call_type == nullptr || call_param == nullptr || callback == nullptr) {
      Logger::Instance()->Write(0, "JsonCall invalid param!");
      return;
    }
    const std::string type(call_type);
    const std::string param(call_param);
    Logger::Instance()->Write(0, "%s", JsonCallLogLine(type, param).c_str());
    GetClient()->Dispatch(type, param, callback, cookie1, cookie2);
  });
}

extern "C" ZELANI_EXPORT void HandlePbMsg(int event, int id, void* object) {
  // The cast from void* is unchecked, so the host must pass a pointer that really came from a
  // MsgWrap*. The event and id are forwarded as they are.
  Guarded("HandlePbMsg", [&] { GetClient()->HandlePbMsg(event, id, static_cast<MsgWrap*>(object)); });
}

extern "C" ZELANI_EXPORT void PrepareData(void) {
  Guarded("PrepareData", [&] { GetClient()->PrepareData(); });
}
