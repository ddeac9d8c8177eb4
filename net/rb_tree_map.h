// An ordered map of opaque pointers: a red-black tree on pooled nodes with
// a compare callback. The head node is both the nil leaf and the root's
// parent; its left link is the leftmost node and its right link the
// rightmost. A locked map stores key/value pairs and is searched under the
// tree lock with its own key compare.
#ifndef ZELANI_NET_RB_TREE_MAP_H_
#define ZELANI_NET_RB_TREE_MAP_H_

#include <stdint.h>

// Negative, 0 or positive; `a` is the value searched for or inserted, `b` a
// node's data.
typedef int (*MapCompare)(const void* a, const void* b);

enum RbColour : int { kRbBlack = 0, kRbRed = 1 };

struct RbNode {
  void* data;
  RbNode* left;
  RbNode* parent;
  RbNode* right;
  int colour;
};

struct RbTreeMap {
  uint32_t count;
  MapCompare compare;
  RbNode head;
  MapCompare key_compare;  // locked maps only: compares two keys
};

struct MapPair {
  void* key;
  void* value;
};

// The node pool, and the pair pool with the tree lock; making either again
// does nothing.
int map_pool_init();
int map_pool_uninit();
int map_pair_pool_init();
int map_pair_pool_uninit();

RbTreeMap* map_init(RbTreeMap* map, MapCompare compare);
// 1274 when an equal value is stored; else 0 or the pool's code.
int map_insert(RbTreeMap* map, void* data);
// The data comparing equal to `key`, or null; 0.
int map_find(RbTreeMap* map, const void* key, void** out);
inline RbNode* map_first(RbTreeMap* map) { return map->head.left; }
inline RbNode* map_end(RbTreeMap* map) { return &map->head; }
// The in-order successor; the head after the last node.
RbNode* map_next(RbTreeMap* map, RbNode* node);
// 1374 for the head; the data is not touched.
int map_erase(RbTreeMap* map, RbNode* node);
// 1324 when no stored value compares equal to `key`.
int map_remove(RbTreeMap* map, const void* key);
int map_clear(RbTreeMap* map);
uint32_t container_count(const RbTreeMap* map);

RbTreeMap* map_init_locked(RbTreeMap* map, MapCompare key_compare);
// Stores a pair from the pair pool, under the tree lock; 1274 when the key
// is there.
int map_insert_pair(RbTreeMap* map, void* key, void* value);
// Under the tree lock: the value stored for `key`, or null; 0.
int map_find_locked(RbTreeMap* map, const void* key, void** out);
// Under the tree lock: the node of the pair for `key`, or the head.
int map_find_node_locked(RbTreeMap* map, const void* key, RbNode** out);
// Erases the node and gives its pair back, under the tree lock.
int map_erase_pair(RbTreeMap* map, RbNode* node);

#endif  // ZELANI_NET_RB_TREE_MAP_H_
