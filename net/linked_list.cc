/*
 * Keeps pointers in circular lists whose nodes all come from one shared pool. Because the sentinel
 * closes the circle, a node always has two neighbours, and linking or unlinking needs no case for
 * an empty list or for either end. Each change of the links must be matched in `count`, which
 * list_size and list_pop_front rely on.
 */
#include "net/linked_list.h"

#include "net/element_pool.h"
#include "net/net_errors.h"

namespace {

// The pool is created for this many nodes, shared by all lists together.
constexpr uint32_t kListPoolCount = 20480;
ElementPool* g_list_pool = nullptr;

void reset(LinkedList* list) {
  list->sentinel.data = nullptr;
  // The links hold the list's own address, so a LinkedList must not be copied or moved by plain
  // assignment.
  list->sentinel.prev = &list->sentinel;
  list->sentinel.next = &list->sentinel;
  list->count = 0;
}

}  // namespace

int list_pool_init() {
  if (g_list_pool != nullptr) return 0;
  return sd_create_pool(sizeof(ListNode), kListPoolCount, &g_list_pool);
}

int list_pool_uninit() {
  sd_destroy_pool(g_list_pool);
  g_list_pool = nullptr;
  return 0;
}

int list_init(LinkedList* list) {
  reset(list);
  return 0;
}

uint32_t list_size(const LinkedList* list) { return list == nullptr ? 0 : list->count; }

int list_insert(LinkedList* list, void* data, ListNode* before) {
  void* mem = nullptr;
  int rc = sd_pool_alloc(g_list_pool, &mem);
  if (rc != 0) return rc;
  ListNode* node = static_cast<ListNode*>(mem);
  node->data = data;
  node->next = before;
  // before->prev is needed here and in the next line, so it is overwritten last.
  node->prev = before->prev;
  before->prev->next = node;
  before->prev = node;
  ++list->count;
  return 0;
}

int list_push_back(LinkedList* list, void* data) { return list_insert(list, data, &list->sentinel); }

int list_erase(LinkedList* list, ListNode* node) {
  // The sentinel lies inside the list and did not come from the pool, so it must not be freed
  // there.
  if (node == &list->sentinel) return ERR_HEAD_NODE;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  sd_pool_free(g_list_pool, node);
  --list->count;
  return 0;
}

int list_pop_front(LinkedList* list, void** out) {
  *out = nullptr;
  if (list->count == 0) return 0;
  ListNode* first = list->sentinel.next;
  *out = first->data;
  return list_erase(list, first);
}

int list_clear(LinkedList* list) {
  ListNode* node = list->sentinel.next;
  while (node != &list->sentinel) {
    // Read before the node goes back to the pool, after which its links may not be used.
    ListNode* next = node->next;
    sd_pool_free(g_list_pool, node);
    node = next;
  }
  reset(list);
  return 0;
}

int list_splice(LinkedList* to, LinkedList* from) {
  // With no nodes, `first` and `last` would be the sentinel of `from`, which would end up linked
  // into `to`.
  if (from->count == 0) return 0;
  ListNode* first = from->sentinel.next;
  ListNode* last = from->sentinel.prev;
  first->prev = to->sentinel.prev;
  to->sentinel.prev->next = first;
  last->next = &to->sentinel;
  to->sentinel.prev = last;
  to->count += from->count;
  // The nodes now belong to `to`; without the reset both lists would reach them. The two lists
  // must be different ones.
  reset(from);
  return 0;
}

ListNode* list_find(LinkedList* list, const void* data) {
  for (ListNode* node = list_first(list); node != list_end(list); node = node->next) {
    if (node->data == data) return node;
  }
  return nullptr;
}

bool list_remove(LinkedList* list, const void* data) {
  ListNode* node = list_find(list, data);
  if (node == nullptr) return false;
  list_erase(list, node);
  return true;
}
