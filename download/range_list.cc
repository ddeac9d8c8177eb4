/*
 * Adds runs to a sorted linked list and cuts runs out of it, in one walk from the front or from a
 * given node. Runs are treated as half-open, so a node covers start up to but not including its
 * end. Both edits compare with the last node first, which spares the walk for a run behind the
 * list. insert_before and unlink_node keep the links, both list ends and the count in step, and
 * take nodes from g_node_pool, which range_pools_init must have created.
 */
#include "download/range_list.h"

#include <stdint.h>

#include "download/download_errors.h"
#include "net/element_pool.h"

namespace {

// Fixed settings of the engine. A pool that runs out takes further nodes
// from the general allocator, so the node count is no hard limit.
constexpr uint32_t kNodePoolCount = 10240;
constexpr uint32_t kItemPoolSize = 12;
constexpr uint32_t kItemPoolCount = 256;

ElementPool* g_node_pool = nullptr;
ElementPool* g_item_pool = nullptr;

// Cannot wrap for nodes built here, because their ends come from run_end.
uint32_t node_end(const RangeNode* node) { return node->start + node->length; }

// The run's end, cut at 2^32 - 1.
uint32_t run_end(const BlockSpan* run) {
  // Compared before adding, so the sum cannot wrap: first 4294967290 with count 10 ends at
  // 4294967295 and keeps 5 units.
  return run->count > UINT32_MAX - run->first ? UINT32_MAX : run->first + run->count;
}

// Also frees the node, so callers read its neighbours beforehand.
void unlink_node(RangeList* list, RangeNode* node) {
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    list->first = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    list->last = node->prev;
  }
  if (list->count > 0) --list->count;
  range_node_free(node);
}

// Links a new node [start, length] in front of `before`, or at the end
// when it is null.
int insert_before(RangeList* list, RangeNode* before, uint32_t start, uint32_t length,
                  RangeNode** made) {
  RangeNode* node = nullptr;
  // Allocated before a link is touched, so a failure leaves the list unchanged.
  int rc = range_node_alloc(&node);
  if (rc != 0) return rc;
  node->start = start;
  node->length = length;
  node->next = before;
  node->prev = before != nullptr ? before->prev : list->last;
  if (node->prev != nullptr) {
    node->prev->next = node;
  } else {
    list->first = node;
  }
  if (before != nullptr) {
    before->prev = node;
  } else {
    list->last = node;
  }
  ++list->count;
  *made = node;
  return 0;
}

}  // namespace

int range_pools_init() {
  int rc = 0;
  if (g_node_pool == nullptr)
    rc = sd_create_pool(sizeof(RangeNode), kNodePoolCount, 0, &g_node_pool);
  if (rc == 0 && g_item_pool == nullptr) {
    rc = sd_create_pool(kItemPoolSize, kItemPoolCount, 0, &g_item_pool);
  }
  if (rc != 0) range_pools_uninit();
  return dl_public_code(rc);
}

int range_pools_uninit() {
  if (g_node_pool != nullptr) sd_destroy_pool(g_node_pool);
  // Nulled so that a second call does nothing and range_pools_init can create the pool again.
  g_node_pool = nullptr;
  if (g_item_pool != nullptr) sd_destroy_pool(g_item_pool);
  g_item_pool = nullptr;
  return 0;
}

int range_node_alloc(RangeNode** out) {
  void* node = nullptr;
  int rc = sd_pool_alloc(g_node_pool, &node);
  *out = static_cast<RangeNode*>(node);
  return rc == 0 ? 0 : DL_ERR_NO_MEMORY;
}

int range_node_free(RangeNode* node) { return sd_pool_free(g_node_pool, node); }

int range_list_clear(RangeList* list) {
  if (list == nullptr) return 0;
  for (RangeNode* node = list->first; node != nullptr;) {
    RangeNode* next = node->next;
    range_node_free(node);
    node = next;
  }
  list->count = 0;
  list->first = nullptr;
  list->last = nullptr;
  return 0;
}

int range_list_add(RangeList* list, const BlockSpan* run, RangeNode* start, RangeNode** out) {
  RangeNode* placed = nullptr;
  if (out != nullptr) *out = nullptr;
  if (list == nullptr || run == nullptr) return 0;
  const uint32_t s = run->first;
  const uint32_t e = run_end(run);
  if (e == s) return 0;
  int rc = 0;
  // Strictly below: a last node ending exactly at s touches the run and is merged in the walk.
  if (list->count == 0 || node_end(list->last) < s) {
    rc = insert_before(list, nullptr, s, e - s, &placed);
  } else {
    // Nodes in front of start are not looked at, so it must not lie past the run's place.
    RangeNode* node = start != nullptr ? start : list->first;
    for (;;) {
      if (node == nullptr) {
        // Only a start node past the run's place gets here.
        rc = insert_before(list, nullptr, s, e - s, &placed);
        break;
      }
      uint32_t end = node_end(node);
      if (node->start > e) {
        rc = insert_before(list, node, s, e - s, &placed);
        break;
      }
      if (end < s) {
        node = node->next;
        continue;
      }
      placed = node;
      if (node->start <= s && end >= e) break;
      if (end < e) {
        RangeNode* next = node->next;
        uint32_t from = node->start < s ? node->start : s;
        // Swallows the next node and looks at the same node again, since the run may reach
        // further. Adding [8,22) to [0,10) [12,15) [20,30) gives [0,15), then [0,30), which holds
        // the run.
        if (next != nullptr && next->start <= e) {
          node->length = node_end(next) - from;
          node->start = from;
          unlink_node(list, next);
          continue;
        }
        node->start = from;
        node->length = e - from;
        break;
      }
      // The node reaches the run's end but starts after s, so it grows downwards: [20,30) plus
      // [15,20) becomes [15,30). In a walk from the front, the node before ends below s and needs
      // no merge.
      node->length = end - s;
      node->start = s;
      break;
    }
  }
  if (rc != 0) return DL_ERR_NO_MEMORY;
  if (out != nullptr) *out = placed;
  return 0;
}

int range_list_subtract(RangeList* list, const BlockSpan* run, RangeNode* start, RangeNode** out) {
  if (out != nullptr) *out = nullptr;
  if (list == nullptr || run == nullptr || list->count == 0) return 0;
  const uint32_t s = run->first;
  const uint32_t e = run_end(run);
  if (e == s) return 0;
  RangeNode* stop = nullptr;
  int rc = 0;
  // The run lies behind the whole list, so nothing is cut.
  if (node_end(list->last) <= s) {
    stop = list->last;
  } else {
    RangeNode* node = start != nullptr ? start : list->first;
    while (node != nullptr) {
      uint32_t end = node_end(node);
      if (node->start >= e) {
        stop = node->prev;
        break;
      }
      if (end <= s) {
        node = node->next;
        continue;
      }
      // Saved because unlink_node may free the node.
      RangeNode* next = node->next;
      if (end < e) {
        // The node ends inside the run: keep its head, if any.
        if (node->start < s) {
          node->length = s - node->start;
        } else {
          unlink_node(list, node);
        }
        node = next;
        continue;
      }
      // The run lies within the node. Cutting [15,20) from [10,30) turns the node into [20,30) and
      // puts a new [10,15) in front of it; an exact match removes the node.
      if (node->start <= s) {
        uint32_t head = s - node->start;
        uint32_t tail = end - e;
        uint32_t head_start = node->start;
        if (head == 0 && tail == 0) {
          stop = next;
          unlink_node(list, node);
        } else if (head == 0) {
          node->start = e;
          node->length = tail;
          stop = node;
        } else if (tail == 0) {
          node->length = head;
          stop = node;
        } else {
          node->start = e;
          node->length = tail;
          stop = node;
          RangeNode* made = nullptr;
          rc = insert_before(list, node, head_start, head, &made);
        }
        break;
      }
      // The node starts inside the run and ends at or after its end.
      if (end == e) {
        // Read before the node is freed.
        stop = node->prev;
        unlink_node(list, node);
      } else {
        node->length = end - e;
        node->start = e;
        stop = node;
      }
      break;
    }
  }
  if (out != nullptr) *out = stop;
  return rc == 0 ? 0 : DL_ERR_NO_MEMORY;
}

uint32_t container_count(const RangeList* list) { return list == nullptr ? 0 : list->count; }

int container_first(const RangeList* list, RangeNode** out) {
  *out = list == nullptr ? nullptr : list->first;
  return 0;
}
