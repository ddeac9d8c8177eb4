/*
 * Exercises host name lookup from the bottom up: the string hash, then the cache called directly,
 * then the lookup thread that takes posted operations and hands them back through a completion
 * queue and an event. The cache tests and one lookup test replace the tick source with a counter
 * moved by hand, so expiry needs no waiting. Most lookup tests swap the system resolver for a fake
 * that records its calls, which shows whether an answer came from the cache. Clock and fake are
 * reached through globals, so each fixture sets them up and puts the tick source back.
 */
#include "net/name_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "device_test_util.h"
#include "net/name_cache.h"
#include "net/net_errors.h"

namespace {

// Each step shifts the hash left by 4 and adds the byte: "abc" gives 97, then 97*16+98 = 1650,
// then 1650*16+99 = 26499. The byte 0xff adds -1, giving 0xFFFFFFFF; folding the top four bits
// back in and clearing them leaves 0x0FFFFF0F, which is 268435215.
TEST(ElfHash, Vectors) {
  const struct {
    const char* text;
    uint32_t length;
    int rc;
    uint32_t hash;
  } cases[] = {
      {"a", 1, 0, 97},
      {"abc", 3, 0, 26499},
      {"localhost", 9, 0, 159557108},
      {"\xff", 1, 0, 268435215},  // bytes count as signed values
      {"www.example.com", 15, 0, 225236221},
      {"", 0, -1, 0},
      {"abc", 4, -1, 0},  // shorter than the length
      {nullptr, 3, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    uint32_t hash = 0;
    EXPECT_EQ(elf_hash(c.text, c.length, &hash), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(hash, c.hash);
    }
  }
}

// A clock the tests move by hand.
std::atomic<uint32_t> g_now{1000};
uint32_t fake_now() { return g_now.load(); }

class NameCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 4096 ticks before the wrap, so adding the 5000 ms of a failed entry crosses it.
    g_now = 0xFFFFF000u;  // near the wrap
    name_cache_set_tick_source(fake_now);
    ASSERT_EQ(name_cache_reset(&cache_), 0);
  }
  void TearDown() override { name_cache_set_tick_source(nullptr); }

  // Builds a slot stamped with the clock at the time of the call; a slot stored after the clock
  // has moved needs a new stamp. The length counts the terminator.
  static NameSlot Slot(const std::string& host, uint32_t address,
                       uint32_t validity_ms = kNameFoundValidityMs) {
    NameSlot slot;
    memset(&slot, 0, sizeof(slot));
    strncpy(slot.host, host.c_str(), sizeof(slot.host) - 1);
    slot.host_length = static_cast<uint32_t>(host.size() + 1);
    slot.addresses[0] = address;
    slot.validity[0] = validity_ms;
    slot.address_count = 1;
    slot.stored_at = g_now;
    return slot;
  }

  // The address cached for `host`, 0 when it is not found.
  uint32_t Find(const std::string& host) {
    NameSlot out;
    // A cached failure holds address 0 and looks like a miss here, so the expiry test calls
    // name_cache_find itself.
    return name_cache_find(&cache_, host.c_str(), &out) == 0 ? out.addresses[0] : 0;
  }

  NameCache cache_;
};

TEST_F(NameCacheTest, NamesAndArguments) {
  NameSlot slot = Slot("example.com", 1);
  EXPECT_EQ(name_cache_store(nullptr, &slot), ERR_INVALID_ARG);
  EXPECT_EQ(name_cache_store(&cache_, nullptr), ERR_INVALID_ARG);
  EXPECT_EQ(name_cache_find(&cache_, nullptr, &slot), ERR_INVALID_ARG);
  EXPECT_EQ(name_cache_reset(nullptr), ERR_INVALID_ARG);
  EXPECT_EQ(name_cache_store(&cache_, &slot), 0);

  // A name and its extension are two entries.
  NameSlot longer = Slot("example.com.cn", 2);
  EXPECT_EQ(name_cache_store(&cache_, &longer), 0);
  EXPECT_EQ(Find("example.com"), 1u);
  EXPECT_EQ(Find("example.com.cn"), 2u);
  EXPECT_EQ(Find("example.co"), 0u);

  // Refused although its length is 1, for the terminator alone.
  NameSlot empty = Slot("", 3);
  EXPECT_EQ(name_cache_store(&cache_, &empty), -1);

  // 127 bytes fit a slot; 128 do not and are never cached.
  std::string fits(127, 'h');
  NameSlot big = Slot(fits, 4);
  EXPECT_EQ(name_cache_store(&cache_, &big), 0);
  EXPECT_EQ(Find(fits), 4u);
  std::string too_long(128, 'h');
  EXPECT_EQ(Find(too_long), 0u);
  NameSlot overflow = Slot(fits, 5);
  memset(overflow.host, 'x', sizeof(overflow.host));  // no terminator
  // The store returns 0 yet takes no slot; only the count below shows that nothing was added.
  EXPECT_EQ(name_cache_store(&cache_, &overflow), 0);
  EXPECT_EQ(cache_.used, 3u);
}

TEST_F(NameCacheTest, ExpiryAcrossTheClockWrap) {
  NameSlot failed = Slot("down.test", 0, kNameFailedValidityMs);
  failed.address_count = 0;
  failed.result = ERR_HOST_NOT_FOUND;
  ASSERT_EQ(name_cache_store(&cache_, &failed), 0);
  g_now += kNameFailedValidityMs;  // the last valid tick, past the wrap
  NameSlot out;
  ASSERT_EQ(name_cache_find(&cache_, "down.test", &out), 0);
  EXPECT_EQ(out.result, static_cast<uint32_t>(ERR_HOST_NOT_FOUND));

  // An unexpired answer is kept over a new one; an expired one is replaced.
  NameSlot newer = Slot("down.test", 9);
  // The store returns 0 even when it keeps the old entry, so the find after it has to tell which
  // one is there.
  ASSERT_EQ(name_cache_store(&cache_, &newer), 0);
  ASSERT_EQ(name_cache_find(&cache_, "down.test", &out), 0);
  EXPECT_EQ(out.address_count, 0u);
  g_now += 1;
  EXPECT_EQ(name_cache_find(&cache_, "down.test", &out), -1);
  // The slot was stamped one tick earlier, when it was built.
  newer.stored_at = g_now;
  ASSERT_EQ(name_cache_store(&cache_, &newer), 0);
  EXPECT_EQ(Find("down.test"), 9u);
  EXPECT_EQ(cache_.used, 1u);
}

TEST_F(NameCacheTest, FullCacheReplacesExpiredThenLeastRecent) {
  // Storing in order makes host1 the least recent. The names host30 and host31 used below must be
  // new to the cache, so this test needs fewer than 30 slots.
  for (uint32_t i = 1; i <= kNameCacheSlots; ++i) {
    NameSlot slot = Slot("host" + std::to_string(i), i, i == 7 ? 1000 : kNameFoundValidityMs);
    ASSERT_EQ(name_cache_store(&cache_, &slot), 0);
  }
  EXPECT_EQ(Find("host1"), 1u);  // host1 is now the most recent

  // host7 has expired: it goes first, although host2 is the least recent.
  g_now += 2000;
  NameSlot slot = Slot("host30", 30);
  ASSERT_EQ(name_cache_store(&cache_, &slot), 0);
  EXPECT_EQ(Find("host7"), 0u);
  // This find also makes host2 recent, which leaves host3 as the oldest.
  EXPECT_EQ(Find("host2"), 2u);

  // None expired: the least recently used goes (host3), not the one just found.
  slot = Slot("host31", 31);
  ASSERT_EQ(name_cache_store(&cache_, &slot), 0);
  EXPECT_EQ(Find("host3"), 0u);
  EXPECT_EQ(Find("host1"), 1u);
  EXPECT_EQ(Find("host30"), 30u);
  EXPECT_EQ(Find("host31"), 31u);
  EXPECT_EQ(cache_.used, static_cast<uint32_t>(kNameCacheSlots));
}

// A resolver that knows names ending in ".test" and can hold a lookup of
// "gate.test" until released.
struct FakeResolver {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::atomic<bool> gate_open{true};
  std::atomic<bool> in_gate{false};
};
FakeResolver* g_fake = nullptr;

int fake_resolve(const char* host, uint32_t* address) {
  {
    // The lock ends before the gate: held across the wait, it would block a test that counts the
    // calls. The name is recorded first, so a lookup held at the gate is counted too.
    std::lock_guard<std::mutex> lock(g_fake->mutex);
    g_fake->calls.push_back(host);
  }
  std::string name(host);
  if (name == "gate.test") {
    g_fake->in_gate = true;
    while (!g_fake->gate_open) os_sleep_ms(1);
  }
  if (name.size() < 5 || name.compare(name.size() - 5, 5, ".test") != 0 || name == "down.test") return -2;
  *address = htonl(0x0A000000u + static_cast<uint32_t>(name.size()));
  return 0;
}

class NameLookupTest : public DevicePoolsTest {
 protected:
  void SetUp() override {
    DevicePoolsTest::SetUp();
    g_fake = &fake_;
    ASSERT_EQ(name_lookup_start(&done_), 0);
  }
  void TearDown() override {
    // A thread held at the gate would make the stop fail, and it still uses fake_, so the gate
    // opens first. The resolver and the clock are put back only once the thread has ended.
    fake_.gate_open = true;
    EXPECT_EQ(name_lookup_stop(), 0);
    name_lookup_set_resolver(nullptr);
    name_cache_set_tick_source(nullptr);
    DevicePoolsTest::TearDown();
  }

  // The operation points to the block, and the block to the name and the addresses, so a request
  // must stay in place until its operation has come back.
  struct Request {
    std::string host;
    uint32_t addresses[2] = {0, 0};
    LookupBlock block;
    NetOperation op;
  };

  void Post(Request* r, const std::string& host, uint32_t room = 1) {
    r->host = host;
    // The room is the number of addresses the lookup may write; it must not exceed the 2 in the
    // array.
    r->block = {&r->host[0], static_cast<uint32_t>(host.size() + 1), r->addresses, room};
    r->op = make_op(kOpNameLookup, &r->block);
    ASSERT_EQ(name_lookup_post(&r->op), 0);
  }

  std::vector<NetOperation*> Take(size_t n) {
    return take_completions(name_lookup_take_completion, done_, n);
  }

  // Posts one lookup and waits for it.
  int Lookup(Request* r, const std::string& host, uint32_t room = 1) {
    Post(r, host, room);
    // Takes whichever operation completes first, so no other may be outstanding when this is
    // called.
    std::vector<NetOperation*> got = Take(1);
    EXPECT_EQ(got.size(), 1u);
    if (got.empty()) return ERR_FAILED;
    EXPECT_EQ(got[0], &r->op);
    EXPECT_EQ(r->op.device_count, 0);
    return r->op.result;
  }

  size_t Calls() {
    std::lock_guard<std::mutex> lock(fake_.mutex);
    return fake_.calls.size();
  }

  FakeResolver fake_;
  SdEvent done_;
};

TEST_F(NameLookupTest, SystemResolverOffline) {
  const struct {
    const char* host;
    int result;
  } cases[] = {
      {"localhost", 0},
      {"127.0.0.1", 0},
      {"no-such-host.invalid", ERR_HOST_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Request r;
    EXPECT_EQ(Lookup(&r, c.host), c.result);
    if (c.result == 0) {
      EXPECT_EQ(r.block.count, 1u);
      EXPECT_EQ(r.addresses[0], htonl(INADDR_LOOPBACK));
    }
  }
}

TEST_F(NameLookupTest, RepeatedNamesComeFromTheCache) {
  name_lookup_set_resolver(fake_resolve);
  g_now = 5000;
  name_cache_set_tick_source(fake_now);

  Request first, second, no_room;
  ASSERT_EQ(Lookup(&first, "alpha.test"), 0);
  ASSERT_EQ(Lookup(&second, "alpha.test", 2), 0);
  EXPECT_EQ(Calls(), 1u);
  EXPECT_EQ(second.block.count, 1u);
  EXPECT_EQ(second.addresses[0], first.addresses[0]);
  // With no room the lookup still succeeds, but it counts and writes no address.
  ASSERT_EQ(Lookup(&no_room, "alpha.test", 0), 0);
  EXPECT_EQ(no_room.block.count, 0u);
  EXPECT_EQ(no_room.addresses[0], 0u);

  // A failure is cached for 5000 ms and answered with its own code.
  Request down[3];
  EXPECT_EQ(Lookup(&down[0], "down.test"), ERR_HOST_NOT_FOUND);
  EXPECT_EQ(Lookup(&down[1], "down.test"), ERR_HOST_NOT_FOUND);
  // One call for alpha.test and one for down.test; the second failure came from the cache.
  EXPECT_EQ(Calls(), 2u);
  g_now += kNameFailedValidityMs + 1;
  EXPECT_EQ(Lookup(&down[2], "down.test"), ERR_HOST_NOT_FOUND);
  EXPECT_EQ(Calls(), 3u);
}

TEST_F(NameLookupTest, CancelledLookupIsNeverResolved) {
  name_lookup_set_resolver(fake_resolve);
  fake_.gate_open = false;
  Request gate, cancelled, after;
  Post(&gate, "gate.test");
  // With the thread known to be inside the resolver, the next post is sure to be still queued when
  // it is cancelled.
  ASSERT_TRUE(wait_until([&] { return fake_.in_gate.load(); }));
  Post(&cancelled, "beta.test");
  ASSERT_EQ(name_lookup_cancel(&cancelled.op, kOpCancelled), 0);
  // One that the resolver already holds only changes its state.
  ASSERT_EQ(name_lookup_cancel(&gate.op, kOpTimedOut), 0);

  // The cancelled lookup comes back while the earlier one is still held, so completions need not
  // follow the order of posting.
  std::vector<NetOperation*> got = Take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], &cancelled.op);
  EXPECT_EQ(cancelled.op.state, kOpCancelled);
  EXPECT_EQ(cancelled.op.device_count, 0);

  // It comes back when the resolver returns; the cancelled one never reached it.
  fake_.gate_open = true;
  got = Take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], &gate.op);
  EXPECT_EQ(gate.op.state, kOpTimedOut);
  EXPECT_EQ(Lookup(&after, "gamma.test"), 0);
  // Calls() takes the same mutex, which is not recursive, so it has to run before the lock below.
  EXPECT_EQ(Calls(), 2u);
  std::lock_guard<std::mutex> lock(fake_.mutex);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"gate.test", "gamma.test"}));
}

TEST_F(NameLookupTest, StopOfAThreadInTheResolverGivesUp) {
  name_lookup_set_resolver(fake_resolve);
  fake_.gate_open = false;
  Request gate;
  Post(&gate, "gate.test");
  ASSERT_TRUE(wait_until([&] { return fake_.in_gate.load(); }));

  // The stop returns while the thread is still in the resolver, and a new start is refused until
  // that thread has ended.
  EXPECT_EQ(name_lookup_stop(), ERR_THREAD_STUCK);
  SdEvent again;
  EXPECT_EQ(name_lookup_start(&again), ERR_THREAD_RUNNING);

  // Once the resolver returns, the thread ends without touching the lookup.
  gate.op.result = 77;
  fake_.gate_open = true;
  int rc = ERR_THREAD_RUNNING;
  // Polls because the old thread ends some time after the gate opens; the first start not refused
  // as still running gives the final code.
  ASSERT_TRUE(wait_until([&] { return (rc = name_lookup_start(&done_)) != ERR_THREAD_RUNNING; }));
  EXPECT_EQ(rc, 0);
  // The 77 was written after the stop gave up, so finding it here shows that the old thread left
  // the result alone.
  EXPECT_EQ(gate.op.result, 77);
  Request next;
  // The fake resolver is still set after the restart; it is what answers this name.
  EXPECT_EQ(Lookup(&next, "delta.test"), 0);
}

}  // namespace
