#include "net/rb_tree_map.h"

#include "net/element_pool.h"
#include "net/net_errors.h"
#include "net/sd_lock.h"

namespace {

constexpr uint32_t kMapPoolCount = 40960;
constexpr uint32_t kPairPoolCount = 20480;

ElementPool* g_node_pool = nullptr;
ElementPool* g_pair_pool = nullptr;
SdLock g_tree_lock;

RbNode* nil(RbTreeMap* map) { return &map->head; }
RbNode*& root(RbTreeMap* map) { return map->head.parent; }

// Locked maps compare the keys of two pairs with their own function, so
// that maps with different key types never share a compare.
int compare_data(const RbTreeMap* map, const void* a, const void* b) {
  if (map->key_compare != nullptr) {
    return map->key_compare(static_cast<const MapPair*>(a)->key,
                            static_cast<const MapPair*>(b)->key);
  }
  return map->compare(a, b);
}

RbNode* find_node(RbTreeMap* map, const void* key) {
  RbNode* node = root(map);
  while (node != nil(map)) {
    int c = compare_data(map, key, node->data);
    if (c == 0) return node;
    node = c < 0 ? node->left : node->right;
  }
  return nil(map);
}

RbNode* leftmost(RbTreeMap* map, RbNode* node) {
  while (node->left != nil(map)) node = node->left;
  return node;
}

RbNode* rightmost(RbTreeMap* map, RbNode* node) {
  while (node->right != nil(map)) node = node->right;
  return node;
}

void replace_child(RbTreeMap* map, RbNode* old_child, RbNode* new_child) {
  RbNode* parent = old_child->parent;
  if (root(map) == old_child) {
    root(map) = new_child;
  } else if (parent->left == old_child) {
    parent->left = new_child;
  } else {
    parent->right = new_child;
  }
}

void rotate_left(RbTreeMap* map, RbNode* x) {
  RbNode* y = x->right;
  x->right = y->left;
  if (y->left != nil(map)) y->left->parent = x;
  y->parent = x->parent;
  replace_child(map, x, y);
  y->left = x;
  x->parent = y;
}

void rotate_right(RbTreeMap* map, RbNode* x) {
  RbNode* y = x->left;
  x->left = y->right;
  if (y->right != nil(map)) y->right->parent = x;
  y->parent = x->parent;
  replace_child(map, x, y);
  y->right = x;
  x->parent = y;
}

void insert_fixup(RbTreeMap* map, RbNode* z) {
  // The head is black, so the walk ends at the root.
  while (z->parent->colour == kRbRed) {
    RbNode* p = z->parent;
    RbNode* g = p->parent;
    if (p == g->left) {
      RbNode* u = g->right;
      if (u->colour == kRbRed) {
        p->colour = kRbBlack;
        u->colour = kRbBlack;
        g->colour = kRbRed;
        z = g;
        continue;
      }
      if (z == p->right) {
        z = p;
        rotate_left(map, z);
        p = z->parent;
      }
      p->colour = kRbBlack;
      g->colour = kRbRed;
      rotate_right(map, g);
    } else {
      RbNode* u = g->left;
      if (u->colour == kRbRed) {
        p->colour = kRbBlack;
        u->colour = kRbBlack;
        g->colour = kRbRed;
        z = g;
        continue;
      }
      if (z == p->left) {
        z = p;
        rotate_right(map, z);
        p = z->parent;
      }
      p->colour = kRbBlack;
      g->colour = kRbRed;
      rotate_left(map, g);
    }
  }
  root(map)->colour = kRbBlack;
}

void erase_fixup(RbTreeMap* map, RbNode* x, RbNode* xparent) {
  while (x != root(map) && x->colour == kRbBlack) {
    if (x == xparent->left) {
      RbNode* w = xparent->right;
      if (w->colour == kRbRed) {
        w->colour = kRbBlack;
        xparent->colour = kRbRed;
        rotate_left(map, xparent);
        w = xparent->right;
      }
      if (w->left->colour == kRbBlack && w->right->colour == kRbBlack) {
        w->colour = kRbRed;
        x = xparent;
        xparent = x->parent;
      } else {
        if (w->right->colour == kRbBlack) {
          w->left->colour = kRbBlack;
          w->colour = kRbRed;
          rotate_right(map, w);
          w = xparent->right;
        }
        w->colour = xparent->colour;
        xparent->colour = kRbBlack;
        w->right->colour = kRbBlack;
        rotate_left(map, xparent);
        break;
      }
    } else {
      RbNode* w = xparent->left;
      if (w->colour == kRbRed) {
        w->colour = kRbBlack;
        xparent->colour = kRbRed;
        rotate_right(map, xparent);
        w = xparent->left;
      }
      if (w->right->colour == kRbBlack && w->left->colour == kRbBlack) {
        w->colour = kRbRed;
        x = xparent;
        xparent = x->parent;
      } else {
        if (w->left->colour == kRbBlack) {
          w->right->colour = kRbBlack;
          w->colour = kRbRed;
          rotate_left(map, w);
          w = xparent->left;
        }
        w->colour = xparent->colour;
        xparent->colour = kRbBlack;
        w->left->colour = kRbBlack;
        rotate_right(map, xparent);
        break;
      }
    }
  }
  x->colour = kRbBlack;
  map->head.colour = kRbBlack;
}

void reset_head(RbTreeMap* map) {
  map->count = 0;
  map->head.data = nullptr;
  map->head.left = map->head.parent = map->head.right = &map->head;
  map->head.colour = kRbBlack;
}

void free_subtree(RbTreeMap* map, RbNode* node) {
  while (node != nil(map)) {
    free_subtree(map, node->right);
    RbNode* left = node->left;
    sd_pool_free(g_node_pool, node);
    node = left;
  }
}

}  // namespace

int map_pool_init() {
  if (g_node_pool != nullptr) return 0;
  return sd_create_pool(sizeof(RbNode), kMapPoolCount, &g_node_pool);
}

int map_pool_uninit() {
  sd_destroy_pool(g_node_pool);
  g_node_pool = nullptr;
  return 0;
}

int map_pair_pool_init() {
  if (g_pair_pool != nullptr) return 0;
  int rc = sd_create_pool(sizeof(MapPair), kPairPoolCount, &g_pair_pool);
  if (rc == 0) rc = sd_init_lock(&g_tree_lock);
  return rc;
}

int map_pair_pool_uninit() {
  if (g_pair_pool == nullptr) return 0;
  sd_destroy_pool(g_pair_pool);
  g_pair_pool = nullptr;
  sd_uninit_lock(&g_tree_lock);
  return 0;
}

RbTreeMap* map_init(RbTreeMap* map, MapCompare compare) {
  reset_head(map);
  map->compare = compare;
  map->key_compare = nullptr;
  return map;
}

int map_insert(RbTreeMap* map, void* data) {
  RbNode* parent = nil(map);
  RbNode* node = root(map);
  int c = 0;
  while (node != nil(map)) {
    c = compare_data(map, data, node->data);
    if (c == 0) return ERR_MAP_DUPLICATE;
    parent = node;
    node = c < 0 ? node->left : node->right;
  }
  void* mem = nullptr;
  int rc = sd_pool_alloc(g_node_pool, &mem);
  if (rc != 0) return rc;
  RbNode* z = static_cast<RbNode*>(mem);
  z->data = data;
  z->left = z->right = nil(map);
  z->parent = parent;
  z->colour = kRbRed;
  if (parent == nil(map)) {
    root(map) = z;
    map->head.left = map->head.right = z;
  } else if (c < 0) {
    parent->left = z;
    if (parent == map->head.left) map->head.left = z;
  } else {
    parent->right = z;
    if (parent == map->head.right) map->head.right = z;
  }
  ++map->count;
  insert_fixup(map, z);
  return 0;
}

int map_find(RbTreeMap* map, const void* key, void** out) {
  *out = find_node(map, key)->data;
  return 0;
}

RbNode* map_next(RbTreeMap* map, RbNode* node) {
  if (node == nil(map)) return nil(map);
  if (node->right != nil(map)) return leftmost(map, node->right);
  RbNode* parent = node->parent;
  while (parent != nil(map) && node == parent->right) {
    node = parent;
    parent = parent->parent;
  }
  return parent;
}

int map_erase(RbTreeMap* map, RbNode* z) {
  if (z == nil(map)) return ERR_HEAD_NODE;
  RbNode* x;
  RbNode* xparent;
  int removed_colour;
  if (z->left == nil(map) || z->right == nil(map)) {
    x = z->left == nil(map) ? z->right : z->left;
    xparent = z->parent;
    if (x != nil(map)) x->parent = xparent;
    replace_child(map, z, x);
    if (map->head.left == z) map->head.left = x == nil(map) ? xparent : leftmost(map, x);
    if (map->head.right == z) map->head.right = x == nil(map) ? xparent : rightmost(map, x);
    removed_colour = z->colour;
  } else {
    // Two children: the in-order successor takes the node's place.
    RbNode* y = leftmost(map, z->right);
    x = y->right;
    if (y == z->right) {
      xparent = y;
    } else {
      xparent = y->parent;
      if (x != nil(map)) x->parent = xparent;
      xparent->left = x;
      y->right = z->right;
      z->right->parent = y;
    }
    y->left = z->left;
    z->left->parent = y;
    replace_child(map, z, y);
    y->parent = z->parent;
    removed_colour = y->colour;
    y->colour = z->colour;
  }
  if (removed_colour == kRbBlack) erase_fixup(map, x, xparent);
  sd_pool_free(g_node_pool, z);
  --map->count;
  if (map->count == 0) reset_head(map);
  return 0;
}

int map_remove(RbTreeMap* map, const void* key) {
  RbNode* node = find_node(map, key);
  if (node == nil(map)) return ERR_MAP_NOT_FOUND;
  return map_erase(map, node);
}

int map_clear(RbTreeMap* map) {
  free_subtree(map, root(map));
  reset_head(map);
  return 0;
}

uint32_t container_count(const RbTreeMap* map) { return map->count; }

RbTreeMap* map_init_locked(RbTreeMap* map, MapCompare key_compare) {
  map_init(map, nullptr);
  map->key_compare = key_compare;
  return map;
}

int map_insert_pair(RbTreeMap* map, void* key, void* value) {
  void* mem = nullptr;
  int rc = sd_pool_alloc(g_pair_pool, &mem);
  if (rc != 0) return rc;
  MapPair* pair = static_cast<MapPair*>(mem);
  pair->key = key;
  pair->value = value;
  sd_lock(&g_tree_lock);
  rc = map_insert(map, pair);
  sd_unlock(&g_tree_lock);
  if (rc != 0) sd_pool_free(g_pair_pool, pair);
  return rc;
}

int map_find_locked(RbTreeMap* map, const void* key, void** out) {
  MapPair probe = {const_cast<void*>(key), nullptr};
  sd_lock(&g_tree_lock);
  RbNode* node = find_node(map, &probe);
  *out = node == nil(map) ? nullptr : static_cast<MapPair*>(node->data)->value;
  sd_unlock(&g_tree_lock);
  return 0;
}

int map_find_node_locked(RbTreeMap* map, const void* key, RbNode** out) {
  MapPair probe = {const_cast<void*>(key), nullptr};
  sd_lock(&g_tree_lock);
  *out = find_node(map, &probe);
  sd_unlock(&g_tree_lock);
  return 0;
}

int map_erase_pair(RbTreeMap* map, RbNode* node) {
  if (node == nil(map)) return ERR_HEAD_NODE;
  void* pair = node->data;
  sd_lock(&g_tree_lock);
  int rc = map_erase(map, node);
  sd_unlock(&g_tree_lock);
  if (rc == 0) sd_pool_free(g_pair_pool, pair);
  return rc;
}
