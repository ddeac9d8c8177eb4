// A doubly linked list of opaque pointers on pooled nodes. The list head is
// itself the sentinel of the circle: an empty list's links point at it. The
// list never frees what its elements point to.
#ifndef ZELANI_NET_LINKED_LIST_H_
#define ZELANI_NET_LINKED_LIST_H_

#include <stdint.h>

struct ListNode {
  void* data;
  ListNode* prev;
  ListNode* next;
};

struct LinkedList {
  ListNode sentinel;  // data stays null; prev is the last node, next the first
  uint32_t count;
};

// The node pool, made once before any list is used; making it again does
// nothing.
int list_pool_init();
int list_pool_uninit();

int list_init(LinkedList* list);
uint32_t list_size(const LinkedList* list);
inline ListNode* list_first(LinkedList* list) { return list->sentinel.next; }
inline ListNode* list_end(LinkedList* list) { return &list->sentinel; }
// Links a new node holding `data` before `before`; 0 or the pool's code.
int list_insert(LinkedList* list, void* data, ListNode* before);
int list_push_back(LinkedList* list, void* data);
// 1374 for the sentinel.
int list_erase(LinkedList* list, ListNode* node);
// Null in *out and 0 for an empty list.
int list_pop_front(LinkedList* list, void** out);
int list_clear(LinkedList* list);
// Moves every node of `from` to the end of `to`.
int list_splice(LinkedList* to, LinkedList* from);
// The first node holding `data`, or null.
ListNode* list_find(LinkedList* list, const void* data);
// Erases the first node holding `data`; false when there is none.
bool list_remove(LinkedList* list, const void* data);

#endif  // ZELANI_NET_LINKED_LIST_H_
