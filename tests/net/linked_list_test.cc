/*
 * Exercises a doubly linked list with a sentinel node, using two lists set up afresh for each
 * test. Small integers cast to pointers stand in as data, so the items own no memory. Contents are
 * compared through a helper that walks the links both ways, so a wrong prev link fails a test even
 * when the forward order is right.
 */
#include "net/linked_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/net_errors.h"

namespace {

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(list_pool_init(), 0);
    list_init(&a_);
    list_init(&b_);
  }
  void TearDown() override {
    // The lists are cleared while the node pool is still up, the reverse of the set-up order.
    list_clear(&a_);
    list_clear(&b_);
    list_pool_uninit();
  }
  static std::vector<intptr_t> Items(LinkedList* l) {
    std::vector<intptr_t> out;
    for (ListNode* n = list_first(l); n != list_end(l); n = n->next) {
      out.push_back(reinterpret_cast<intptr_t>(n->data));
    }
    // The backward links agree.
    size_t i = out.size();
    for (ListNode* n = l->sentinel.prev; n != list_end(l); n = n->prev) {
      EXPECT_EQ(reinterpret_cast<intptr_t>(n->data), out[--i]);
    }
    return out;
  }
  static void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
  LinkedList a_, b_;
};

TEST_F(ListTest, InsertEraseSpliceAndPop) {
  // Starts non-null, so the null seen below must have been written by the pop on an empty list.
  void* out = P(1);
  EXPECT_EQ(list_pop_front(&a_, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(list_size(nullptr), 0u);
  EXPECT_EQ(list_erase(&a_, list_end(&a_)), ERR_HEAD_NODE);

  for (intptr_t v : {1, 2, 3}) ASSERT_EQ(list_push_back(&a_, P(v)), 0);
  // The position is the node holding 2, and 9 lands in front of it.
  ASSERT_EQ(list_insert(&a_, P(9), a_.sentinel.next->next), 0);
  EXPECT_EQ(Items(&a_), (std::vector<intptr_t>{1, 9, 2, 3}));

  list_splice(&a_, &b_);  // from an empty list: nothing
  EXPECT_EQ(list_size(&a_), 4u);
  for (intptr_t v : {7, 8}) list_push_back(&b_, P(v));
  list_splice(&a_, &b_);
  EXPECT_EQ(Items(&a_), (std::vector<intptr_t>{1, 9, 2, 3, 7, 8}));
  EXPECT_EQ(list_size(&a_), 6u);
  EXPECT_EQ(list_size(&b_), 0u);
  EXPECT_EQ(list_first(&b_), list_end(&b_));

  EXPECT_EQ(list_pop_front(&a_, &out), 0);
  EXPECT_EQ(out, P(1));
  // The sentinel's prev is the last node, here 8.
  EXPECT_EQ(list_erase(&a_, a_.sentinel.prev), 0);
  EXPECT_EQ(Items(&a_), (std::vector<intptr_t>{9, 2, 3, 7}));
  list_clear(&a_);
  EXPECT_EQ(list_size(&a_), 0u);
  EXPECT_EQ(Items(&a_), std::vector<intptr_t>{});
}

TEST_F(ListTest, FindAndRemoveByData) {
  for (intptr_t v : {1, 2, 3, 2}) list_push_back(&a_, P(v));
  EXPECT_EQ(list_find(&a_, P(2)), list_first(&a_)->next);
  EXPECT_EQ(list_find(&a_, P(9)), nullptr);
  EXPECT_TRUE(list_remove(&a_, P(2)));  // the first of the two
  EXPECT_EQ(Items(&a_), (std::vector<intptr_t>{1, 3, 2}));
  // Takes the remaining 2, so the third call finds none.
  EXPECT_TRUE(list_remove(&a_, P(2)));
  EXPECT_FALSE(list_remove(&a_, P(2)));
  EXPECT_EQ(Items(&a_), (std::vector<intptr_t>{1, 3}));
}

}  // namespace
