// libFuzzer target: any text as the JSON payload of an extension notice of
// each handled kind, handed back through HandlePbMsg on a fresh store, and
// as the payload of each notice-item parser. The first byte picks the kind;
// the rest is the payload.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "core/incoming_message.h"
#include "net/msg_wrap.h"
#include "store/notice_items.h"
#include "tests/core/notice_fuzz_bench.h"

namespace {

// The kinds that read their payload, and one that reads nothing.
constexpr int32_t kKinds[] = {1, 4, 5, 10, 24, 52, 90, 136, 138, 142, 149, 501001, 501002, 801001, 7};

// A failed parse leaves the item as it was.
template <typename Item>
void Parse(bool (*parse)(Item&, const std::string&), const std::string& payload) {
  Item item;
  item.message = "kept";
  if (!parse(item, payload) && item.message != "kept") abort();
}

}  // namespace

// Damaged text fields are what these inputs are about: protobuf's own
// complaints about them would only drown the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t kind = kKinds[data[0] % (sizeof(kKinds) / sizeof(kKinds[0]))];
  const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);

  NoticeFuzzBench bench;
  auto notice = std::make_unique<ZL_IncomingMessage>();
  notice->frame.set_mt(0x03000106);
  notice->extension.set_t(kind);
  notice->extension.set_payload(payload);
  // The handlers read the parsed message; the frame only needs a body.
  notice->frame.set_body("");
  bench.client.HandlePbMsg(0, NOTICE_OBJECT_ID, notice.release());
  bench.HandBack();

  Parse(ParseFriendNoticeJson, payload);
  Parse(ParseSystemNoticeJson, payload);
  Parse(ParseCommunityNoticeJson, payload);
  Parse(ParseAffairsNoticeJson, payload);
  FriendVerifyItem verify;
  if (ParseFriendNoticeJson(verify, payload)) FriendRequestNoticeText(verify);
  CommunityNoticeItem community;
  if (ParseCommunityNoticeJson(community, payload)) community.AlertText();
  return 0;
}
