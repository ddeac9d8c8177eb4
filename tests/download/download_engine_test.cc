/*
 * Checks what net_init and net_uninit do to the download engine: a start fills the settings, the
 * manager and the callback table, a stop empties them, and a start that runs out of memory leaves
 * no manager. While the layer is up, this state is read on the network thread through RunOnNet;
 * while it is down, the test thread reads it directly. The callback tests go from a pipe to its
 * owner to a slot of the owner's table. One uses the engine's own table, the other a table of
 * recording functions that share g_seen and need no running network layer.
 */
#include "download/download_engine.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "download/download_errors.h"
#include "download/download_manager.h"
#include "download/download_pipe.h"
#include "download/manager_callbacks.h"
#include "net/slab_allocator.h"
#include "tests/net/net_test_util.h"

namespace {

void ExpectDefaults(const DownloadSettings& s) {
  const struct {
    uint32_t position;
    uint32_t value;
  } kSome[] = {{0, 15},     {3, 5},  {9, 100},       {12, 2048},  {13, 1},   {25, 1}, {26, 4},
               {30, 10240}, {38, 5}, {42, 0x200000}, {44, 60000}, {46, 128}, {47, 5}, {48, 15},
               {50, 10},    {51, 0}, {52, 8},        {56, 400},   {59, 180}, {60, 3}};
  // The position goes into the message because the two compared values alone would not tell which
  // entry differs.
  for (const auto& c : kSome) EXPECT_EQ(s.values[c.position], c.value) << "position " << c.position;
}

TEST(DownloadEngine, StartAndStopOnTheNetworkThread) {
  // The second round shows that a stop leaves nothing that would hinder or alter the next start.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first start" : "second start");
    ASSERT_EQ(net_init(), 0);
    DownloadSettings settings{};
    DownloadManager manager{};
    ManagerCallbackTable table{};
    bool have_manager = false;
    // The three objects are copied on the network thread and checked afterwards on the test
    // thread. The manager pointer may be null, so that fact is carried out in have_manager instead
    // of being dereferenced.
    ASSERT_EQ(RunOnNet([&] {
                settings = *download_settings();
                have_manager = download_manager() != nullptr;
                if (have_manager) manager = *download_manager();
                table = *dm_callback_table();
                return 0;
              }),
              0);
    ExpectDefaults(settings);
    ASSERT_TRUE(have_manager);
    // These five members must equal the settings at the positions in their names: copy_46 matches
    // values[46], which is 128.
    EXPECT_EQ(manager.copy_46, 128u);
    EXPECT_EQ(manager.copy_47, 5u);
    EXPECT_EQ(manager.copy_48, 15u);
    EXPECT_EQ(manager.copy_50, 10u);
    EXPECT_EQ(manager.copy_51, 0u);
    EXPECT_EQ(manager.first_list.count + manager.second_list.count + manager.third_list.count, 0u);
    // Slots 0 to 11 are set, 12 is not.
    EXPECT_NE(table.assign_range, nullptr);
    EXPECT_NE(table.decode_range, nullptr);
    EXPECT_NE(table.encode_range, nullptr);
    EXPECT_NE(table.get_file_size, nullptr);
    EXPECT_NE(table.report_file_size, nullptr);
    EXPECT_NE(table.get_buffer, nullptr);
    EXPECT_NE(table.release_buffer, nullptr);
    EXPECT_NE(table.put_data, nullptr);
    EXPECT_NE(table.reserved_8, nullptr);
    EXPECT_NE(table.need_range, nullptr);
    EXPECT_NE(table.query_html_check, nullptr);
    EXPECT_NE(table.reserved_11, nullptr);
    EXPECT_EQ(table.head_received, nullptr);
    ASSERT_EQ(net_uninit(), 0);

    EXPECT_EQ(download_manager(), nullptr);
    for (uint32_t v : download_settings()->values) EXPECT_EQ(v, 0u);
    const ManagerCallbackTable* cleared = dm_callback_table();
    // Reading the table as a plain array of pointers checks each slot without naming it, so a slot
    // added later is covered too. This needs a table made of pointers alone.
    const void* const* slots = reinterpret_cast<const void* const*>(cleared);
    for (size_t i = 0; i < sizeof(*cleared) / sizeof(void*); ++i) EXPECT_EQ(slots[i], nullptr) << i;
  }
}

TEST(DownloadEngine, Derivations) {
  DownloadSettings s{};
  s.values[0] = 12;
  s.values[5] = 15;
  s.values[38] = 5;
  s.values[46] = 128;
  s.values[48] = 15;
  dm_apply_derivations(&s);
  // values[5] / 3 would be 5, so the smaller limit, 12 / 3 = 4, decides.
  EXPECT_EQ(s.values[38], 4u);  // 12 / 3
  // 128 / 3 is 42, above 15, so the value stays: the derivation lowers a value but does not raise
  // it.
  EXPECT_EQ(s.values[48], 15u);
  // values[0] is still 12 from the first half, so position 38 meets both limits: 100 comes down to
  // 4, then to 3.
  s.values[5] = 9;
  s.values[38] = 100;
  s.values[46] = 30;
  dm_apply_derivations(&s);
  EXPECT_EQ(s.values[38], 3u);   // 4, then 9 / 3
  EXPECT_EQ(s.values[48], 10u);  // 30 / 3
}

TEST(DownloadEngine, DefaultSlots) {
  ASSERT_EQ(net_init(), 0);
  // The checks inside use EXPECT because a fatal ASSERT needs a function that returns void, and
  // this lambda returns int.
  int rc = RunOnNet([] {
    ManagerCallbackTable* table = dm_callback_table();
    BlockSpan span{1, 2};
    // The first word is not the pipe kind, so the slot must answer 0 and leave the record alone.
    // The same call with a real pipe gets as far as looking for a resource.
    uint32_t other_record[4] = {7, 0, 0, 0};
    EXPECT_EQ(table->assign_range(other_record, &span), 0);
    DownloadPipe pipe{};
    pipe.kind = kPipeKind;
    EXPECT_EQ(table->assign_range(&pipe, &span), DL_ERR_NO_TARGET_URL);  // a pipe without a resource

    // From here on the invokers find the engine's table through this owner, whose kind 2 is read
    // back at the end.
    PipeOwner owner{2, {0, 0}, table};
    pipe.owner = &owner;
    StoredRange stored{};
    // Encoding and decoding carry both numbers over unchanged: {1, 2} becomes the stored {1, 2}
    // and then {1, 2} again.
    EXPECT_EQ(pipe_cb_encode_range(&pipe, &span, &stored), 0);
    EXPECT_EQ(stored.first, 1u);
    EXPECT_EQ(stored.second, 2u);
    BlockSpan back{};
    EXPECT_EQ(pipe_cb_decode_range(&pipe, &stored, &back), 0);
    EXPECT_EQ(back.first, 1u);
    EXPECT_EQ(back.count, 2u);
    void* buffer = nullptr;
    uint32_t size = 4096;
    EXPECT_EQ(pipe_cb_get_file_size(&pipe), 0u);
    EXPECT_EQ(pipe_cb_report_file_size(&pipe, 99), 0);
    EXPECT_EQ(pipe_cb_get_buffer(&pipe, &buffer, &size), 0);
    EXPECT_EQ(pipe_cb_release_buffer(&pipe, &buffer, size), 0);
    EXPECT_EQ(pipe_cb_put_data(&pipe, &span, &buffer, 10, 20, nullptr), 0);
    EXPECT_EQ(pipe_cb_need_range(&pipe), 0);
    EXPECT_EQ(pipe_cb_query_html_check(&pipe), 0);
    EXPECT_EQ(pipe_cb_head_received(&pipe, &buffer, 5), 0);  // slot 12 is null
    EXPECT_EQ(pipe_owner_kind(&pipe), 2u);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(net_uninit(), 0);
}

// Slots of a test owner that record what they got and answer what the
// test set.
struct Seen {
  // Arguments of the latest slot that records them, pointers included, widened to 64 bits so that
  // one vector type fits all slots.
  std::vector<uint64_t> args;
  int calls = 0;
};
// Global because the slots are plain function pointers and cannot carry a test's state.
Seen g_seen;

int TestDecode(DownloadPipe* p, const StoredRange* s, BlockSpan* out) {
  // Records both halves of the stored range, then changes only out->first, so the test can see
  // that the caller's own span was passed on.
  g_seen.args = {reinterpret_cast<uint64_t>(p), s->first, s->second};
  out->first = 40;
  ++g_seen.calls;
  return 9001;
}
uint64_t TestFileSize(DownloadPipe*) {
  ++g_seen.calls;
  // Wider than 32 bits, so a result cut down on its way through the invoker would show.
  return 0x123456789ABull;
}
int TestReport(DownloadPipe*, uint64_t size) {
  g_seen.args = {size};
  ++g_seen.calls;
  return 6160;
}
int TestGetBuffer(DownloadPipe*, void** buffer, uint32_t* size) {
  // Static, because the caller goes on using the buffer after this function has returned.
  static char block[16];
  *buffer = block;
  // The offered size has to be recorded before the next line replaces it with the granted 16.
  g_seen.args = {*size};
  *size = 16;
  ++g_seen.calls;
  return 0;
}
int TestPutData(DownloadPipe*, const BlockSpan* span, void** buffer, uint32_t length,
                uint32_t buffer_size, void* source) {
  g_seen.args = {span->first, span->count, reinterpret_cast<uint64_t>(*buffer),
                 length,      buffer_size, reinterpret_cast<uint64_t>(source)};
  ++g_seen.calls;
  // A negative answer shows that the sign survives the invoker.
  return -7;
}
int TestHtml(DownloadPipe*) {
  ++g_seen.calls;
  return 2;
}
int TestHead(DownloadPipe*, void** buffer, uint32_t length) {
  g_seen.args = {reinterpret_cast<uint64_t>(*buffer), length};
  ++g_seen.calls;
  return 3;
}

TEST(PipeOwnerCallbacks, InvokersPassArgumentsAndResultsUnchanged) {
  // No owner: nothing is called and every answer is 0.
  DownloadPipe pipe{};
  pipe.kind = kPipeKind;
  BlockSpan span{3, 4};
  StoredRange stored{5, 6};
  void* buffer = nullptr;
  uint32_t size = 100;
  EXPECT_EQ(pipe_cb_get_file_size(&pipe), 0u);
  EXPECT_EQ(pipe_cb_decode_range(&pipe, &stored, &span), 0);
  EXPECT_EQ(pipe_cb_put_data(&pipe, &span, &buffer, 1, 2, nullptr), 0);
  // 6 is the answer for a pipe without an owner and for a null pipe alike.
  EXPECT_EQ(pipe_owner_kind(&pipe), 6u);
  EXPECT_EQ(pipe_owner_kind(nullptr), 6u);
  EXPECT_EQ(pipe_cb_need_range(nullptr), 0);

  ManagerCallbackTable table{};
  table.decode_range = TestDecode;
  table.get_file_size = TestFileSize;
  table.report_file_size = TestReport;
  table.get_buffer = TestGetBuffer;
  table.put_data = TestPutData;
  table.query_html_check = TestHtml;
  table.head_received = TestHead;
  PipeOwner owner{1, {0, 0}, &table};
  pipe.owner = &owner;
  g_seen = Seen{};

  EXPECT_EQ(pipe_cb_decode_range(&pipe, &stored, &span), 9001);
  EXPECT_EQ(g_seen.args, (std::vector<uint64_t>{reinterpret_cast<uint64_t>(&pipe), 5, 6}));
  EXPECT_EQ(span.first, 40u);
  EXPECT_EQ(pipe_cb_get_file_size(&pipe), 0x123456789ABull);
  EXPECT_EQ(pipe_cb_report_file_size(&pipe, 0xFFFFFFFF01ull), 6160);
  EXPECT_EQ(g_seen.args, (std::vector<uint64_t>{0xFFFFFFFF01ull}));
  EXPECT_EQ(pipe_cb_get_buffer(&pipe, &buffer, &size), 0);
  EXPECT_EQ(g_seen.args, (std::vector<uint64_t>{100}));
  EXPECT_EQ(size, 16u);
  int source = 0;
  // The decode call above changed span.first to 40, so the span is set afresh with values not used
  // before.
  span = BlockSpan{8, 2};
  EXPECT_EQ(pipe_cb_put_data(&pipe, &span, &buffer, 11, 16, &source), -7);
  EXPECT_EQ(g_seen.args, (std::vector<uint64_t>{8, 2, reinterpret_cast<uint64_t>(buffer), 11, 16,
                                                reinterpret_cast<uint64_t>(&source)}));
  EXPECT_EQ(pipe_cb_query_html_check(&pipe), 2);
  EXPECT_EQ(pipe_cb_head_received(&pipe, &buffer, 77), 3);
  EXPECT_EQ(g_seen.args, (std::vector<uint64_t>{reinterpret_cast<uint64_t>(buffer), 77}));
  // One call for each of the seven filled slots; the null slots below must leave the count at 7.
  EXPECT_EQ(g_seen.calls, 7);
  // Null slots call nothing.
  EXPECT_EQ(pipe_cb_encode_range(&pipe, &span, &stored), 0);
  EXPECT_EQ(pipe_cb_release_buffer(&pipe, &buffer, 16), 0);
  EXPECT_EQ(pipe_cb_need_range(&pipe), 0);
  EXPECT_EQ(g_seen.calls, 7);
  EXPECT_EQ(pipe_owner_kind(&pipe), 1u);
  EXPECT_EQ(dm_cb_stub(&pipe, nullptr, &owner), 0);
}

// A start that fails at one of the engine's steps hands back the code and
// leaves nothing allocated; the next start works.
std::set<size_t> g_refused_sizes;
// Refuses exact sizes only, so the start gets as far as the chosen pool and fails there.
void* RefusingAlloc(size_t n) { return g_refused_sizes.count(n) != 0 ? nullptr : malloc(n); }
void PlainRelease(void* p) { free(p); }
constexpr SdHeapHooks kRefusingHeap = {RefusingAlloc, PlainRelease};

TEST(DownloadEngine, FailedStartLeavesNothing) {
  // The blocks of the settings pool (128 x 336 bytes) and of the range
  // node pool (10240 x 32 bytes), each behind a 32-byte pool head.
  const size_t kSettingsPool = 32 + 128 * 336;
  const size_t kNodePool = 32 + 10240 * 32;
  for (size_t refused : {kSettingsPool, kNodePool}) {
    SCOPED_TRACE(refused);
    g_refused_sizes = {refused};
    sd_set_heap_hooks(&kRefusingHeap);
    EXPECT_EQ(net_init(), DL_ERR_NO_MEMORY);
    // The size stays in g_refused_sizes, so the good start below also shows that the refusing
    // hooks are out of use.
    sd_set_heap_hooks(nullptr);
    EXPECT_EQ(download_manager(), nullptr);
    ASSERT_EQ(net_init(), 0);
    EXPECT_EQ(RunOnNet([] { return download_manager() != nullptr ? 0 : -1; }), 0);
    ASSERT_EQ(net_uninit(), 0);
  }
}

}  // namespace
