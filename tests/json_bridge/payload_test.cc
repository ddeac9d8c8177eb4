#include <gtest/gtest.h>

#include <string>

#include "bridge_test.pb.h"
#include "json_bridge/json_bridge.h"

namespace {

using Frame = bridge_test::ResponseShape;

enum Member { kState = 1, kCode = 2, kMessage = 4, kData = 8 };

// The typed payload stands in place of the last member the server set;
// without a payload the frame's data is Base64.
TEST(Payload, TakesThePlaceOfTheLastSetMember) {
  struct Case {
    int members;
    const char* compact;
    const char* with_payload;
  };
  const Case cases[] = {
      {0,
       "{}",
       "{}"},
      {kState,
       "{\"state\":false}",
       "{\"state\": {\"id\": 7, \"name\": \"x\"}}"},
      {kCode,
       "{\"code\":0}",
       "{\"code\": {\"id\": 7, \"name\": \"x\"}}"},
      {kState | kCode,
       "{\"state\":false,\"code\":0}",
       "{\"state\": false, \"code\": {\"id\": 7, \"name\": \"x\"}}"},
      {kMessage,
       "{\"message\":\"ok\"}",
       "{\"message\": {\"id\": 7, \"name\": \"x\"}}"},
      {kState | kMessage,
       "{\"state\":false,\"message\":\"ok\"}",
       "{\"state\": false, \"message\": {\"id\": 7, \"name\": \"x\"}}"},
      {kCode | kMessage,
       "{\"code\":0,\"message\":\"ok\"}",
       "{\"code\": 0, \"message\": {\"id\": 7, \"name\": \"x\"}}"},
      {kState | kCode | kMessage,
       "{\"state\":false,\"code\":0,\"message\":\"ok\"}",
       "{\"state\": false, \"code\": 0, \"message\": {\"id\": 7, \"name\": \"x\"}}"},
      {kData,
       "{\"data\":\"CAcSAXg=\"}",
       "{\"data\": {\"id\": 7, \"name\": \"x\"}}"},
      {kState | kData,
       "{\"state\":false,\"data\":\"CAcSAXg=\"}",
       "{\"state\": false, \"data\": {\"id\": 7, \"name\": \"x\"}}"},
      {kCode | kData,
       "{\"code\":0,\"data\":\"CAcSAXg=\"}",
       "{\"code\": 0, \"data\": {\"id\": 7, \"name\": \"x\"}}"},
      {kState | kCode | kData,
       "{\"state\":false,\"code\":0,\"data\":\"CAcSAXg=\"}",
       "{\"state\": false, \"code\": 0, \"data\": {\"id\": 7, \"name\": \"x\"}}"},
      {kMessage | kData,
       "{\"message\":\"ok\",\"data\":\"CAcSAXg=\"}",
       "{\"message\": \"ok\", \"data\": {\"id\": 7, \"name\": \"x\"}}"},
      {kState | kMessage | kData,
       "{\"state\":false,\"message\":\"ok\",\"data\":\"CAcSAXg=\"}",
       "{\"state\": false, \"message\": \"ok\", \"data\": {\"id\": 7, \"name\": \"x\"}}"},
      {kCode | kMessage | kData,
       "{\"code\":0,\"message\":\"ok\",\"data\":\"CAcSAXg=\"}",
       "{\"code\": 0, \"message\": \"ok\", \"data\": {\"id\": 7, \"name\": \"x\"}}"},
      {kState | kCode | kMessage | kData,
       "{\"state\":false,\"code\":0,\"message\":\"ok\",\"data\":\"CAcSAXg=\"}",
       "{\"state\": false, \"code\": 0, \"message\": \"ok\", "
       "\"data\": {\"id\": 7, \"name\": \"x\"}}"},
  };
  bridge_test::Inner payload;
  payload.set_id(7);
  payload.set_name("x");
  for (const auto& c : cases) {
    Frame frame;
    if (c.members & kState) frame.set_state(false);
    if (c.members & kCode) frame.set_code(0);
    if (c.members & kMessage) frame.set_message("ok");
    if (c.members & kData) frame.set_data(payload.SerializeAsString());
    EXPECT_EQ(MessageToJson(frame), c.compact);
    EXPECT_EQ(MessageToJsonWithPayload(frame, payload), c.with_payload);
  }
}

TEST(Payload, ReplacesAnyKindOfField) {
  bridge_test::Inner empty;
  Frame frame;
  frame.set_state(true);
  frame.set_data("");
  EXPECT_EQ(MessageToJsonWithPayload(frame, empty), "{\"state\": true, \"data\": {}}");

  // A repeated last field gets the payload object, not an array.
  bridge_test::Kinds kinds;
  kinds.set_i32(1);
  kinds.add_r_inner()->set_id(2);
  kinds.add_r_inner();
  bridge_test::Inner payload;
  payload.add_ids(3);
  payload.add_ids(4);
  payload.set_name("\xe4\xb8\xad/");
  EXPECT_EQ(MessageToJsonWithPayload(kinds, payload),
            "{\"i32\": 1, \"r_inner\": {\"name\": \"\xe4\xb8\xad/\", \"ids\": [3, 4]}}");
}

}  // namespace
