/*
 * Checks how a pushed notice frame becomes a command event for the host. Each test serializes a
 * frame, feeds its bytes to a registered receiver through OnResult, then reads what the recording
 * host noted. A delivered event carries a separate object, which the test must delete after
 * looking at it. Frames that cannot be used must leave no event behind.
 */
#include "core/incoming_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/notice_types.h"
#include "tests/core/recording_host.h"

namespace {

// A null `body` leaves the field unset, giving a frame that holds the type alone.
std::string Frame(int32_t mt, const google::protobuf::Message* body) {
  Message_Notice_Frame::MessageNoticeFrame frame;
  frame.set_mt(mt);
  if (body != nullptr) frame.set_body(body->SerializeAsString());
  return frame.SerializeAsString();
}

// Member order matters: `host_ptr` takes the address of `host`, and `receiver` that of `host_ptr`,
// so each must be built after the one it points to.
struct Receiver {
  RecordingHost host;
  std::atomic<HostCallback*> host_ptr{&host};
  ZL_IncomingMessage receiver{&host_ptr};

  // The command events so far, taken out of the record.
  std::vector<HostCall> TakeEvents() {
    // Copied before Clear, so the next call sees later events only. The objects stay alive and
    // pass to the caller.
    std::vector<HostCall> events = host.Calls(4);
    host.Clear();
    return events;
  }

  int Push(const std::string& frame) {
    return receiver.OnResult(0, reinterpret_cast<const uint8_t*>(frame.data()),
                             static_cast<uint32_t>(frame.size()));
  }
};

// The notice messages of an object that hold anything.
int FilledMessages(ZL_IncomingMessage& n) {
  // Counted by serialized size, so a message with no field set adds nothing.
  const google::protobuf::Message* all[] = {
      &n.chat,          &n.typing,           &n.extension,        &n.add_friend,
      &n.del_friend,    &n.self_read,        &n.friend_status,    &n.group_add_member,
      &n.group_del_member, &n.friend_read,   &n.group_member_status, &n.group_member_read};
  int filled = 0;
  for (const auto* m : all) filled += m->ByteSizeLong() > 0 ? 1 : 0;
  return filled;
}

TEST(IncomingMessage, EachTypeFillsOnlyItsMessage) {
  const int32_t types[] = {NOTICE_CHAT,         NOTICE_ADD_FRIEND,          NOTICE_DEL_FRIEND,
                           NOTICE_FRIEND_STATUS, NOTICE_GROUP_ADD_MEMBER,   NOTICE_GROUP_DEL_MEMBER,
                           NOTICE_GROUP_MEMBER_STATUS, NOTICE_EXTENSION,    NOTICE_FRIEND_READ,
                           NOTICE_SELF_READ,    NOTICE_GROUP_MEMBER_READ,   NOTICE_TYPING};
  Receiver r;
  for (int32_t mt : types) {
    SCOPED_TRACE(mt);
    // A body that sets a string field 1 or an int field 1 in each message,
    // made through the message type the table names for it.
    ZL_IncomingMessage probe;
    // A fresh probe per type keeps fields of the previous type out of the body; it needs no host,
    // as it never receives a frame.
    probe.frame.set_mt(mt);
    google::protobuf::Message* body = probe.Notice();
    ASSERT_NE(body, nullptr);
    const auto* field = body->GetDescriptor()->field(0);
    const auto* refl = body->GetReflection();
    // Reflection setters abort on a field of the wrong type or cardinality, hence the split into
    // string, repeated and single int.
    if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_STRING) {
      refl->SetString(body, field, "7");
    } else if (field->is_repeated()) {
      refl->AddInt32(body, field, 7);
    } else {
      refl->SetInt32(body, field, 7);
    }
    ASSERT_EQ(r.Push(Frame(mt, body)), 0);
    auto events = r.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].a, 0);
    EXPECT_EQ(events[0].b, NOTICE_OBJECT_ID);
    std::unique_ptr<ZL_IncomingMessage> n(static_cast<ZL_IncomingMessage*>(events[0].object));
    // The event must bring a new object, as the registered receiver goes on to take the next
    // frame.
    ASSERT_NE(n.get(), &r.receiver);
    EXPECT_EQ(n->GetId(), NOTICE_OBJECT_ID);
    EXPECT_EQ(n->frame.mt(), mt);
    EXPECT_EQ(FilledMessages(*n), 1);
    // With exactly one message filled, equal bytes here show that it is the right one.
    EXPECT_EQ(n->Notice()->SerializeAsString(), body->SerializeAsString());
  }
  // The registered receiver itself stays empty.
  EXPECT_EQ(FilledMessages(r.receiver), 0);
  EXPECT_FALSE(r.receiver.frame.has_mt());
}

TEST(IncomingMessage, FramesThatReachNobody) {
  im::notice::Extension ext;
  ext.set_t(142);
  ext.set_payload("{}");
  Message_Notice_Frame::MessageNoticeFrame no_mt;
  no_mt.set_body(ext.SerializeAsString());
  Message_Notice_Frame::MessageNoticeFrame bad_body;
  bad_body.set_mt(NOTICE_EXTENSION);
  // Length 3 keeps the tag 0x12, the length 5 and a single "{": five bytes promised, one there.
  bad_body.set_body(std::string("\x12\x05{}", 3));  // payload cut short
  // The frame that does not parse has a whole field 1, 0x03000106, then a field 2 announcing 9
  // bytes with none following.
  const struct {
    const char* name;
    std::string frame;
  } cases[] = {
      {"no mt", no_mt.SerializeAsString()},
      {"unknown mt", Frame(0x0300010b, &ext)},
      {"mt below the table", Frame(0x030000ff, &ext)},
      {"frame does not parse", std::string("\x08\x86\x82\x80\x18\x12\x09", 7)},
      {"body does not parse", bad_body.SerializeAsString()},
  };
  for (const auto& c : cases) {
    Receiver r;
    r.Push(c.frame);
    EXPECT_TRUE(r.TakeEvents().empty()) << c.name;
  }
  // No host yet: nothing is handed on and nothing leaks.
  Receiver r;
  // TakeEvents reads `host` directly, so it would still show an event.
  r.host_ptr.store(nullptr);
  EXPECT_EQ(r.Push(Frame(NOTICE_EXTENSION, &ext)), 0);
  EXPECT_TRUE(r.TakeEvents().empty());
}

TEST(IncomingMessage, TypeWithoutBodyGoesOnEmpty) {
  Receiver r;
  ASSERT_EQ(r.Push(Frame(NOTICE_TYPING, nullptr)), 0);
  auto events = r.TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  std::unique_ptr<ZL_IncomingMessage> n(static_cast<ZL_IncomingMessage*>(events[0].object));
  EXPECT_EQ(n->frame.mt(), NOTICE_TYPING);
  EXPECT_EQ(FilledMessages(*n), 0);
}

TEST(IncomingMessage, TwoFramesTwoObjectsAndTheEventAsGiven) {
  Receiver r;
  im::notice::Typing typing;
  typing.set_fid("5");
  const std::string frame = Frame(NOTICE_TYPING, &typing);
  // Called directly because Push always passes event 0, and the 7 below must come back unchanged.
  r.receiver.OnResult(0, reinterpret_cast<const uint8_t*>(frame.data()),
                      static_cast<uint32_t>(frame.size()));
  r.receiver.OnResult(7, reinterpret_cast<const uint8_t*>(frame.data()),
                      static_cast<uint32_t>(frame.size()));
  auto events = r.TakeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].object, events[1].object);
  EXPECT_EQ(events[0].a, 0);
  EXPECT_EQ(events[1].a, 7);
  for (auto& e : events) delete e.object;
  uint32_t size = 99;
  EXPECT_EQ(r.receiver.Serialize(nullptr, &size), 0);
}

}  // namespace
