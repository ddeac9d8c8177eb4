// Loading libzelani.so registers the fifteen schema files, one static
// initializer per file, in the fixed order. This program links no schema
// code of its own: it interposes the protobuf runtime's per-file
// registration step to note each file's name, then loads the library.

#include <dlfcn.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_message_reflection.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string>& Registered() {
  static std::vector<std::string> names;  // built on first use: runs before main
  return names;
}

}  // namespace

// Every generated file's static initializer constructs one of these; the
// definition here comes before the runtime's in symbol lookup.
google::protobuf::internal::AddDescriptorsRunner::AddDescriptorsRunner(
    const google::protobuf::internal::DescriptorTable* table) {
  using Runner = void (*)(AddDescriptorsRunner*, const google::protobuf::internal::DescriptorTable*);
  static Runner real = reinterpret_cast<Runner>(
      dlsym(RTLD_NEXT, "_ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE"));
  Registered().push_back(table->filename);
  if (real != nullptr) real(this, table);
}

namespace {

TEST(SchemaRegistration, LoadingTheLibraryRegistersInOrder) {
  ASSERT_NE(dlsym(RTLD_NEXT, "_ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE"),
            nullptr);
  const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
  ASSERT_EQ(pool->FindFileByName("msg/msg_base.proto"), nullptr);

  Registered().clear();
  void* library = dlopen(ZL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();

  const std::vector<std::string> expected = {
      "msg/msg_chat.proto",        "im/im_chat.proto",     "msg/msg_base.proto",
      "pb_msg_notice_frame.proto", "im/im_notice.proto",   "msg/msg_chat_history.proto",
      "pb_protocol_frame.proto",   "my/my_friend.proto",   "msg/msg_authentication.proto",
      "msg/msg_contacts.proto",    "msg/msg_notice.proto", "msg/msg_round_table.proto",
      "msg/msg_user.proto",        "msg/msg_voice.proto",  "my/my_user.proto",
  };
  EXPECT_EQ(Registered(), expected);
  for (const std::string& name : expected) EXPECT_NE(pool->FindFileByName(name), nullptr) << name;
  // The library stays loaded: its descriptors now live in the shared pool.
}

}  // namespace
