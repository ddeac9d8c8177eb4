/*
 * Checks a red-black tree map with small fixed cases, with random operations mirrored in a
 * std::set, and with two locked maps searched from two threads. Keys are integers carried in the
 * pointer itself or C strings that the test owns. The fixture starts the pools before it sets up
 * the map and clears the map before it releases them. The head node returned by map_end stands for
 * every missing child and links to the smallest key on its left, the largest on its right and the
 * root as its parent.
 */
#include "net/rb_tree_map.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

#include "net/net_errors.h"

namespace {

// The number is the pointer, so it must never be dereferenced. 0 becomes null, which a search also
// gives for a missing key.
void* Key(uintptr_t k) { return reinterpret_cast<void*>(k); }
uintptr_t Value(const void* p) { return reinterpret_cast<uintptr_t>(p); }

int CompareInts(const void* a, const void* b) {
  uintptr_t x = Value(a), y = Value(b);
  // Compares rather than subtracts, because a difference of two uintptr_t values may not fit an
  // int.
  return x < y ? -1 : (x > y ? 1 : 0);
}

class MapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(map_pool_init(), 0);
    ASSERT_EQ(map_pair_pool_init(), 0);
    map_init(&map_, CompareInts);
  }
  void TearDown() override {
    map_clear(&map_);
    map_pair_pool_uninit();
    map_pool_uninit();
  }

  std::vector<uintptr_t> Walk() {
    std::vector<uintptr_t> keys;
    for (RbNode* n = map_first(&map_); n != map_end(&map_); n = map_next(&map_, n)) {
      keys.push_back(Value(n->data));
    }
    return keys;
  }

  // Black height of the subtree; fails on a red node with a red child or a
  // broken parent link.
  int Check(RbNode* n) {
    // A missing child is the head node, not null, and counts as one black leaf.
    if (n == map_end(&map_)) return 1;
    // The head is left out of the link check, since its parent is the root and not the node that
    // was reached from.
    if (n->left != map_end(&map_)) {
      EXPECT_EQ(n->left->parent, n);
    }
    if (n->right != map_end(&map_)) {
      EXPECT_EQ(n->right->parent, n);
    }
    if (n->colour == kRbRed) {
      EXPECT_EQ(n->left->colour, kRbBlack);
      EXPECT_EQ(n->right->colour, kRbBlack);
    }
    int l = Check(n->left);
    int r = Check(n->right);
    EXPECT_EQ(l, r);
    // A red node without children gives 1, so a black root above two of them gives 2.
    return l + (n->colour == kRbBlack ? 1 : 0);
  }

  RbTreeMap map_;
};

TEST_F(MapTest, WalksInOrderAndRefusesDuplicates) {
  for (uintptr_t k : {5, 1, 9}) ASSERT_EQ(map_insert(&map_, Key(k)), 0);
  EXPECT_EQ(Walk(), (std::vector<uintptr_t>{1, 5, 9}));
  RbNode* last = map_end(&map_)->right;
  EXPECT_EQ(Value(last->data), 9u);
  EXPECT_EQ(map_next(&map_, last), map_end(&map_));
  EXPECT_EQ(map_insert(&map_, Key(5)), ERR_MAP_DUPLICATE);
  EXPECT_EQ(container_count(&map_), 3u);

  // Starts non-null to show that a miss clears it; the search returns 0 either way.
  void* found = Key(1);
  EXPECT_EQ(map_find(&map_, Key(7), &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(map_remove(&map_, Key(7)), ERR_MAP_NOT_FOUND);
  EXPECT_EQ(map_erase(&map_, map_end(&map_)), ERR_HEAD_NODE);
  EXPECT_EQ(map_remove(&map_, Key(5)), 0);
  EXPECT_EQ(Walk(), (std::vector<uintptr_t>{1, 9}));
}

TEST_F(MapTest, MatchesStdSetOverRandomOperations) {
  // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::set<uintptr_t> model;
  for (int i = 0; i < 10000; ++i) {
    // Keys run from 1 to 1500, never 0, so that a null result can only mean a miss.
    uintptr_t k = 1 + rng() % 1500;
    // Two cases in three insert, so the tree fills up while removals keep reshaping it.
    switch (rng() % 3) {
      case 0:
      case 1: {
        int rc = map_insert(&map_, Key(k));
        ASSERT_EQ(rc, model.insert(k).second ? 0 : ERR_MAP_DUPLICATE);
        break;
      }
      default: {
        int rc = map_remove(&map_, Key(k));
        ASSERT_EQ(rc, model.erase(k) ? 0 : ERR_MAP_NOT_FOUND);
      }
    }
    void* found = nullptr;
    map_find(&map_, Key(k), &found);
    ASSERT_EQ(found != nullptr, model.count(k) == 1);
    ASSERT_EQ(container_count(&map_), model.size());
    // The full walk is costly, so it runs every 25 steps and once more after the last, since 9999
    // is not a multiple of 25.
    if (i % 25 == 0 || i == 9999) {
      ASSERT_EQ(Walk(), std::vector<uintptr_t>(model.begin(), model.end()));
      // In an empty map this is the head itself, which passes the checks as a black leaf.
      RbNode* root = map_end(&map_)->parent;
      ASSERT_EQ(root->colour, kRbBlack);
      ASSERT_EQ(map_end(&map_)->colour, kRbBlack);
      Check(root);
      // The checks inside Check do not stop the test, so this ends it at the first bad tree.
      ASSERT_FALSE(HasFailure());
      if (!model.empty()) {
        EXPECT_EQ(Value(map_end(&map_)->left->data), *model.begin());
        EXPECT_EQ(Value(map_end(&map_)->right->data), *model.rbegin());
      }
    }
  }
  // Emptying by erase leaves an empty head.
  while (map_first(&map_) != map_end(&map_)) ASSERT_EQ(map_erase(&map_, map_first(&map_)), 0);
  // An empty head points at itself in all three links.
  EXPECT_EQ(map_end(&map_)->left, map_end(&map_));
  EXPECT_EQ(map_end(&map_)->parent, map_end(&map_));
  EXPECT_EQ(map_end(&map_)->right, map_end(&map_));
}

int CompareTexts(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

TEST_F(MapTest, LockedMapsEachUseTheirOwnCompare) {
  RbTreeMap by_number, by_text;
  // The maps need their own compare: the text compare would read the number 100 as an address.
  map_init_locked(&by_number, CompareInts);
  map_init_locked(&by_text, CompareTexts);
  static const char* const kNames[] = {"pear", "apple", "fig", "kiwi", "lime", "date", "plum", "yuzu"};
  for (uintptr_t i = 0; i < 8; ++i) {
    ASSERT_EQ(map_insert_pair(&by_number, Key(100 + i), Key(i)), 0);
    ASSERT_EQ(map_insert_pair(&by_text, const_cast<char*>(kNames[i]), Key(i)), 0);
  }
  EXPECT_EQ(map_insert_pair(&by_number, Key(103), Key(0)), ERR_MAP_DUPLICATE);
  // Searches of the two maps interleave on two threads.
  auto search_numbers = [&] {
    for (int round = 0; round < 2000; ++round) {
      for (uintptr_t i = 0; i < 8; ++i) {
        void* v = nullptr;
        map_find_locked(&by_number, Key(100 + i), &v);
        ASSERT_EQ(Value(v), i);
      }
    }
  };
  auto search_texts = [&] {
    char probe[8];
    for (int round = 0; round < 2000; ++round) {
      for (uintptr_t i = 0; i < 8; ++i) {
        strcpy(probe, kNames[i]);  // equal text, other address
        void* v = nullptr;
        map_find_locked(&by_text, probe, &v);
        ASSERT_EQ(Value(v), i);
      }
    }
  };
  // Both threads only search, and the maps change again only after the joins.
  std::thread a(search_numbers), b(search_texts);
  a.join();
  b.join();

  RbNode* node = nullptr;
  map_find_node_locked(&by_text, "fig", &node);
  ASSERT_NE(node, map_end(&by_text));
  EXPECT_EQ(map_erase_pair(&by_text, node), 0);
  map_find_node_locked(&by_text, "fig", &node);
  EXPECT_EQ(node, map_end(&by_text));
  void* v = Key(1);
  map_find_locked(&by_text, "fig", &v);
  EXPECT_EQ(v, nullptr);

  // The fixture clears only its own map, so these two must give their nodes back before the pools
  // close.
  for (RbTreeMap* m : {&by_number, &by_text}) {
    while (map_first(m) != map_end(m)) map_erase_pair(m, map_first(m));
  }
}

}  // namespace
