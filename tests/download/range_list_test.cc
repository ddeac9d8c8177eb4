/*
 * Builds lists of block runs, adds or subtracts one run at a time, and compares the nodes that
 * remain with the expected runs: first from a table of cases, then over 20000 random steps against
 * a plain set of units. Make builds every list through range_list_add itself, and Nodes turns a
 * list back into pairs while checking its structure. The node pools have to exist before the first
 * add, and they go down only after every list is cleared. The last test covers the conversions
 * between bytes and blocks, which use no list and no pools.
 */
#include "download/range_list.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

class RangeListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(range_pools_init(), 0); }
  void TearDown() override {
    // Nodes go back before the pools do, also when a failed ASSERT ended the test early. A list
    // that the test cleared itself is cleared again here, so range_list_clear has to accept an
    // empty list.
    for (RangeList& list : lists_) range_list_clear(&list);
    EXPECT_EQ(range_pools_uninit(), 0);
  }

  // A value-initialised RangeList serves as the empty list, with no init call. The pointer stays
  // valid until the fixture is destroyed.
  RangeList* Make(const Runs& runs) {
    lists_.emplace_back();
    RangeList* list = &lists_.back();
    for (const auto& r : runs) {
      BlockSpan span{r.first, r.second};
      EXPECT_EQ(range_list_add(list, &span, nullptr, nullptr), 0);
    }
    return list;
  }

  // The nodes, after checking the links, the order and the count.
  static Runs Nodes(const RangeList* list) {
    Runs runs;
    const RangeNode* prev = nullptr;
    for (const RangeNode* n = list->first; n != nullptr; n = n->next) {
      EXPECT_EQ(n->prev, prev);
      EXPECT_GT(n->length, 0u);
      // Strictly less, because neighbours must be merged: {0, 5} and {5, 2} have to be one node
      // {0, 7}. The sum cannot wrap while runs are cut at 2^32 - 1.
      if (prev != nullptr) {
        EXPECT_LT(prev->start + prev->length, n->start) << "nodes touch";
      }
      runs.emplace_back(n->start, n->length);
      prev = n;
    }
    // For an empty list prev is still null here, so last must be null too, and container_first
    // must return 0 with a null node.
    EXPECT_EQ(list->last, prev);
    EXPECT_EQ(container_count(list), runs.size());
    RangeNode* first = nullptr;
    EXPECT_EQ(container_first(list, &first), 0);
    EXPECT_EQ(first, list->first);
    return runs;
  }

  // Compares addresses without reading the node, so it can also be asked about a node that a merge
  // has already released.
  static bool Holds(const RangeList* list, const RangeNode* node) {
    for (const RangeNode* n = list->first; n != nullptr; n = n->next) {
      if (n == node) return true;
    }
    return false;
  }

 private:
  std::deque<RangeList> lists_;  // stays in place as it grows
};

TEST_F(RangeListTest, Examples) {
  const struct {
    bool add;
    Runs before;
    BlockSpan run;
    Runs after;
    // For an add this is the node that now holds the run. For a subtract it may lie on either side
    // of the cut, and it can be null although nodes remain: {5, 10}, {30, 2} minus {0, 15} leaves
    // {30, 2} and gives null.
    std::pair<uint32_t, uint32_t> out;  // {0, 0}: null
  } kCases[] = {
      {true, {{0, 5}, {10, 5}}, {5, 5}, {{0, 15}}, {0, 15}},
      {true, {{0, 5}, {10, 5}}, {8, 2}, {{0, 5}, {8, 7}}, {8, 7}},
      {true, {{0, 10}}, {0, 3}, {{0, 10}}, {0, 10}},
      {true, {{0, 10}}, {4, 0}, {{0, 10}}, {0, 0}},
      {true, {}, {7, 3}, {{7, 3}}, {7, 3}},
      {true, {{0, 5}}, {5, 2}, {{0, 7}}, {0, 7}},  // a last node ending at the run
      {true, {{10, 5}}, {2, 3}, {{2, 3}, {10, 5}}, {2, 3}},
      {true, {{10, 5}, {20, 5}, {30, 5}}, {12, 20}, {{10, 25}}, {10, 25}},
      {true, {{10, 5}}, {8, 4}, {{8, 7}}, {8, 7}},
      {true, {}, {0xFFFFFFF0u, 0x20}, {{0xFFFFFFF0u, 0xF}}, {0xFFFFFFF0u, 0xF}},  // cut at 2^32 - 1
      {false, {{0, 10}}, {3, 4}, {{0, 3}, {7, 3}}, {7, 3}},
      {false, {{0, 10}}, {0, 10}, {}, {0, 0}},
      {false, {{0, 10}}, {10, 5}, {{0, 10}}, {0, 10}},
      {false, {{0, 5}, {8, 4}, {25, 5}}, {2, 20}, {{0, 2}, {25, 5}}, {0, 2}},
      {false, {{0, 10}}, {0, 4}, {{4, 6}}, {4, 6}},
      {false, {{0, 10}}, {6, 4}, {{0, 6}}, {0, 6}},
      {false, {{0, 10}, {20, 5}}, {0, 10}, {{20, 5}}, {20, 5}},
      {false, {{5, 10}}, {0, 8}, {{8, 7}}, {8, 7}},
      {false, {{5, 10}, {30, 2}}, {0, 15}, {{30, 2}}, {0, 0}},
      {false, {}, {0, 8}, {}, {0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << (c.add ? "add " : "subtract ") << c.run.first << "+" << c.run.count);
    RangeList* list = Make(c.before);
    // A start value that is neither null nor a node, so an expected null proves that the call
    // wrote it.
    RangeNode* out = reinterpret_cast<RangeNode*>(1);
    int rc = c.add ? range_list_add(list, &c.run, nullptr, &out)
                   : range_list_subtract(list, &c.run, nullptr, &out);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Nodes(list), c.after);
    if (c.out.second == 0) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_TRUE(Holds(list, out));
      EXPECT_EQ(std::make_pair(out->start, out->length), c.out);
    }
    range_list_clear(list);
    EXPECT_EQ(Nodes(list), Runs{});
  }
}

// Random adds and cuts against a set of units; each operation runs on two
// lists, one walked from a start node and one from the first node.
TEST_F(RangeListTest, AgainstModel) {
  // The fixed seed makes a failing step repeatable.
  std::mt19937 rng(19);
  std::set<uint32_t> model;
  RangeList* plain = Make({});
  RangeList* hinted = Make({});
  for (int step = 0; step < 20000; ++step) {
    bool add = rng() % 100 < 55;
    uint32_t s = rng() % 300;
    uint32_t n = rng() % 25;
    BlockSpan run{s, n};
    // A start node at or before the run's place: one whose predecessor
    // ends before the run.
    std::vector<RangeNode*> hints;
    for (RangeNode* node = hinted->first; node != nullptr; node = node->next) {
      // With nodes {0, 5}, {10, 5}, {20, 5} and s = 15, the walk stops at {20, 5}, since its
      // predecessor ends at 15. Starting there would miss the merge with {10, 5}, which touches
      // the run.
      if (node->prev != nullptr && node->prev->start + node->prev->length >= s) break;
      hints.push_back(node);
    }
    // The first node always qualifies, so hints is empty only for an empty list.
    RangeNode* hint = hints.empty() ? nullptr : hints[rng() % hints.size()];
    RangeNode* out_plain = nullptr;
    RangeNode* out_hinted = nullptr;
    if (add) {
      ASSERT_EQ(range_list_add(plain, &run, nullptr, &out_plain), 0);
      ASSERT_EQ(range_list_add(hinted, &run, hint, &out_hinted), 0);
      for (uint32_t u = s; u < s + n; ++u) model.insert(u);
      if (n == 0) {
        EXPECT_EQ(out_plain, nullptr);
      } else {
        ASSERT_NE(out_plain, nullptr);
        EXPECT_TRUE(Holds(plain, out_plain));
        // Bounds and not equality: the node may have merged with neighbours and reach beyond the
        // run.
        EXPECT_LE(out_plain->start, s);
        EXPECT_GE(out_plain->start + out_plain->length, s + n);
      }
    } else {
      ASSERT_EQ(range_list_subtract(plain, &run, nullptr, &out_plain), 0);
      ASSERT_EQ(range_list_subtract(hinted, &run, hint, &out_hinted), 0);
      for (uint32_t u = s; u < s + n; ++u) model.erase(u);
      // Null is allowed after a cut; a node that is returned must lie wholly outside it. This
      // holds for n = 0 as well: {0, 10} must not come back for an empty cut at 3.
      if (out_plain != nullptr) {
        EXPECT_TRUE(Holds(plain, out_plain));
        EXPECT_TRUE(out_plain->start >= s + n || out_plain->start + out_plain->length <= s);
      }
    }
    // The set iterates in ascending order, so units 3, 4, 5, 9 become {3, 3}, {9, 1}, the same
    // maximal runs that the list must keep.
    Runs expected;
    for (uint32_t u : model) {
      if (!expected.empty() && expected.back().first + expected.back().second == u) {
        ++expected.back().second;
      } else {
        expected.emplace_back(u, 1);
      }
    }
    ASSERT_EQ(Nodes(plain), expected) << "step " << step;
    ASSERT_EQ(Nodes(hinted), expected) << "step " << step;
  }
}

TEST(BlockSpan, Arithmetic) {
  EXPECT_EQ(range_block_size(), 65536u);
  EXPECT_EQ(range_block_offset(3), 196608u);
  // The product needs 64 bits, so the block number must be widened before it is multiplied.
  EXPECT_EQ(range_block_offset(0xFFFFFFFFu), 0xFFFFFFFFull * 65536);

  // The length is cut at the size: 200000 bytes of a 150000-byte file end in block 2, which makes
  // 3 blocks. Bytes 65535 and 65536 lie in different blocks, so 2 bytes count as 2.
  const struct {
    uint64_t offset, length, size;
    uint32_t first, count;
  } kBlocks[] = {
      {0, 200000, 150000, 0, 3}, {65536, 65536, 1000000, 1, 1},
      {70000, 1, 0, 0, 0},       {150000, 10, 150000, 0, 0},  // at the end
      {65535, 2, 1000000, 0, 2}, {131072, 0, 1000000, 2, 0},  // no bytes, no blocks
  };
  for (const auto& c : kBlocks) {
    BlockSpan span = range_bytes_to_blocks(c.offset, c.length, c.size);
    EXPECT_EQ(span.first, c.first) << c.offset << " " << c.length << " " << c.size;
    EXPECT_EQ(span.count, c.count) << c.offset << " " << c.length << " " << c.size;
  }

  // Block 2 starts at byte 131072, so a size of 150000 leaves 18928 bytes of the span. A size of 0
  // sets no limit here and gives 3 * 65536, whereas range_bytes_to_blocks returns an empty span
  // for it.
  const struct {
    BlockSpan span;
    uint64_t size;
    uint64_t bytes;
  } kBytes[] = {
      {{2, 3}, 150000, 18928},  {{2, 3}, 0, 196608},
      {{0, 1}, 1000000, 65536}, {{3, 1}, 150000, 0},  // starts past the end
      {{2, 1}, 131072, 0},                            // starts at the end
  };
  for (const auto& c : kBytes) {
    EXPECT_EQ(range_span_bytes(&c.span, c.size), c.bytes) << c.span.first << "+" << c.span.count;
  }
  EXPECT_EQ(range_span_bytes(nullptr, 0), 0u);
}

}  // namespace
