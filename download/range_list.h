// Sorted, merged lists of runs (a pipe keeps its blocks in them) and the
// node pools behind them. With no start node, or one at or before the
// place of the run, the nodes stay sorted by start, have a length above 0,
// and neither overlap nor touch: the list is the set of its units as
// maximal runs. All arithmetic is unsigned 32-bit; a run whose end would
// pass 2^32 - 1 is cut there. Only the network thread uses the lists.
#ifndef ZELANI_DOWNLOAD_RANGE_LIST_H_
#define ZELANI_DOWNLOAD_RANGE_LIST_H_

#include <stdint.h>

#include "download/block_span.h"

struct RangeNode {
  uint32_t start;
  uint32_t length;
  RangeNode* next;
  RangeNode* prev;
};

// Owned by its user; an empty list has count 0 and both pointers null. It
// must be cleared before its owner is freed or the pools are destroyed.
struct RangeList {
  uint32_t count;
  RangeNode* first;
  RangeNode* last;
};

// The node pool (10240 nodes) and a second pool (256 items of 12 bytes)
// that nothing takes from; each is created unless it exists. A failure
// leaves neither behind.
int range_pools_init();
int range_pools_uninit();

int range_node_alloc(RangeNode** out);
int range_node_free(RangeNode* node);

int range_list_clear(RangeList* list);
// Adds the run, merging it with the nodes it overlaps or touches. 0, or
// 1025 with the list unchanged. *out (when given) receives the node that
// holds the run, null for an empty run or a failure. A caller working from
// front to back passes the node the previous call returned as start.
int range_list_add(RangeList* list, const BlockSpan* run, RangeNode* start, RangeNode** out);
// Cuts the run out. 0, or 1025 when a split inside a node needs a node and
// none can be had (the node then keeps only the part after the run). *out
// receives the node where the walk stopped.
int range_list_subtract(RangeList* list, const BlockSpan* run, RangeNode* start, RangeNode** out);

uint32_t container_count(const RangeList* list);
int container_first(const RangeList* list, RangeNode** out);

#endif  // ZELANI_DOWNLOAD_RANGE_LIST_H_
