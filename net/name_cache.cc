/*
 * Each cached name sits on three index-linked structures at once: its hash bucket chain, the
 * recency list and the expiry list. A lookup walks the bucket chain and moves the slot it finds to
 * the recency tail; a store picks a slot, takes it off all three, overwrites it and links it
 * again. A reset must come before the first use, because in a zero-filled cache every link would
 * name slot 0 instead of ending a chain. No lock is taken here.
 */
#include "net/name_cache.h"

#include <string.h>

#include "net/net_errors.h"
#include "platform/os_time.h"

namespace {

constexpr uint8_t kNone = kNameCacheNone;

NameCacheTickSource g_tick_source = nullptr;

// The sum may wrap: stored at 0xFFFFF000 with a validity of 5000 gives 0x388, which later() still
// orders correctly.
uint32_t expires_at(const NameSlot& slot) { return slot.stored_at + slot.validity[0]; }

// a later than b on the wrapping clock.
bool later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// The bounded scan never reads past 128 bytes, and the longest name accepted is 127, which leaves
// room for the terminator.
bool fits(const char* host, size_t* length) {
  *length = strnlen(host, kNameHostSize);
  return *length < kNameHostSize;
}

int bucket_of(const char* host, size_t length, uint32_t* bucket) {
  uint32_t hash;
  int rc = elf_hash(host, static_cast<uint32_t>(length), &hash);
  if (rc != 0) return rc;
  *bucket = hash % kNameCacheSlots;
  return 0;
}

// The slot of `host` in its bucket chain, or kNone.
uint8_t chain_find(const NameCache* cache, uint32_t bucket, const char* host) {
  for (uint8_t i = cache->buckets[bucket]; i != kNone; i = cache->links[i].bucket_next) {
    if (strcmp(cache->slots[i].host, host) == 0) return i;
  }
  return kNone;
}

// Selects the recency or the expiry links, so that both lists share the two functions below.
typedef NameListLinks NameLinks::*ListMember;

// `i` must be on the list: for a slot that is not, both links are kNone and the list's head and
// tail would be wiped.
void list_unlink(NameCache* c, NameList* list, ListMember member, uint8_t i) {
  NameListLinks& l = c->links[i].*member;
  if (l.prev != kNone) {
    (c->links[l.prev].*member).next = l.next;
  } else {
    list->head = l.next;
  }
  if (l.next != kNone) {
    (c->links[l.next].*member).prev = l.prev;
  } else {
    list->tail = l.prev;
  }
  l.prev = l.next = kNone;
}

// Links `i` after `after`, or at the head for kNone.
void list_link_after(NameCache* c, NameList* list, ListMember member, uint8_t after, uint8_t i) {
  NameListLinks& l = c->links[i].*member;
  l.prev = after;
  l.next = after == kNone ? list->head : (c->links[after].*member).next;
  if (l.next != kNone) {
    (c->links[l.next].*member).prev = i;
  } else {
    list->tail = i;
  }
  if (after != kNone) {
    (c->links[after].*member).next = i;
  } else {
    list->head = i;
  }
}

void make_most_recent(NameCache* c, uint8_t i) {
  // Unlinking comes first, so that the tail read for the next call is never `i` itself, which
  // would link the slot to itself.
  list_unlink(c, &c->recent, &NameLinks::recent, i);
  list_link_after(c, &c->recent, &NameLinks::recent, c->recent.tail, i);
}

// Walks back from the tail past the slots that expire later and are still
// valid, and links `i` after the first that expires no later or has expired.
void expiry_insert(NameCache* c, uint8_t i, uint32_t now) {
  // A failure stored at 10000 expires at 15000; it walks back past an answer that expires at
  // 3609000 and is linked in front of it.
  uint32_t when = expires_at(c->slots[i]);
  uint8_t after = c->expiry.tail;
  while (after != kNone && later(expires_at(c->slots[after]), when) &&
         !name_slot_expired(&c->slots[after], now)) {
    after = c->links[after].expiry.prev;
  }
  list_link_after(c, &c->expiry, &NameLinks::expiry, after, i);
}

// Finds the bucket by hashing the name still in the slot, so it must run before the slot is
// overwritten.
void bucket_unlink(NameCache* c, uint8_t i) {
  size_t length;
  uint32_t bucket;
  if (!fits(c->slots[i].host, &length) || bucket_of(c->slots[i].host, length, &bucket) != 0) return;
  // `link` is the byte that refers to the current slot, in the bucket head or in a predecessor, so
  // removing the first slot needs no case of its own.
  uint8_t* link = &c->buckets[bucket];
  while (*link != kNone && *link != i) link = &c->links[*link].bucket_next;
  if (*link == i) *link = c->links[i].bucket_next;
  c->links[i].bucket_next = kNone;
}

void bucket_append(NameCache* c, uint32_t bucket, uint8_t i) {
  uint8_t* link = &c->buckets[bucket];
  while (*link != kNone) link = &c->links[*link].bucket_next;
  *link = i;
  c->links[i].bucket_next = kNone;
}

}  // namespace

int elf_hash(const char* text, uint32_t length, uint32_t* out) {
  if (text == nullptr || length == 0 || memchr(text, '\0', length) != nullptr) return -1;
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // For "ab", h is 0x61, then 0x610 + 0x62 = 0x672, or 1650, which bucket_of turns into bucket
    // 26. A byte of 0xE9 adds -23.
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      // The top four bits are folded into bits 4 to 7 and cleared, so h stays below 2^28 and the
      // next shift loses nothing.
      h ^= g >> 24;
      h &= ~g;
    }
  }
  *out = h & 0x7FFFFFFFu;
  return 0;
}

// The tick of expiry itself still counts as valid: stored at 1000 for 5000 ms, a slot is good at
// 6000 and expired at 6001.
bool name_slot_expired(const NameSlot* slot, uint32_t now) { return later(now, expires_at(*slot)); }

void name_cache_set_tick_source(NameCacheTickSource source) { g_tick_source = source; }

uint32_t name_cache_now() { return g_tick_source != nullptr ? g_tick_source() : os_tick_ms(); }

int name_cache_reset(NameCache* cache) {
  if (cache == nullptr) return ERR_INVALID_ARG;
  memset(cache->slots, 0, sizeof(cache->slots));
  memset(cache->links, kNone, sizeof(cache->links));
  memset(cache->buckets, kNone, sizeof(cache->buckets));
  cache->recent = {kNone, kNone};
  cache->expiry = {kNone, kNone};
  cache->used = 0;
  return 0;
}

int name_cache_find(NameCache* cache, const char* host, NameSlot* out) {
  if (cache == nullptr || host == nullptr || out == nullptr) return ERR_INVALID_ARG;
  size_t length;
  uint32_t bucket;
  if (!fits(host, &length) || bucket_of(host, length, &bucket) != 0) return -1;
  uint8_t i = chain_find(cache, bucket, host);
  // An expired slot stays linked; only a later store takes it for reuse.
  if (i == kNone || name_slot_expired(&cache->slots[i], name_cache_now())) return -1;
  *out = cache->slots[i];
  // The expiry list is left as it is, since being used does not lengthen a slot's validity.
  make_most_recent(cache, i);
  return 0;
}

int name_cache_store(NameCache* cache, const NameSlot* slot) {
  if (cache == nullptr || slot == nullptr) return ERR_INVALID_ARG;
  size_t length;
  if (!fits(slot->host, &length)) return 0;
  uint32_t bucket;
  int rc = bucket_of(slot->host, length, &bucket);
  if (rc != 0) return rc;
  uint32_t now = name_cache_now();
  uint8_t i = chain_find(cache, bucket, slot->host);
  if (i != kNone && !name_slot_expired(&cache->slots[i], now)) return 0;
  bool fresh = false;
  // With no slot of its own, a name gets one never used, then the one that expired soonest, then
  // the least recently used. `used` never falls except in a reset, so both list heads are valid
  // once it reaches 29.
  if (i == kNone) {
    if (cache->used < kNameCacheSlots) {
      i = static_cast<uint8_t>(cache->used++);
      fresh = true;
    } else if (name_slot_expired(&cache->slots[cache->expiry.head], now)) {
      i = cache->expiry.head;
    } else {
      i = cache->recent.head;
    }
  }
  if (!fresh) {
    list_unlink(cache, &cache->recent, &NameLinks::recent, i);
    list_unlink(cache, &cache->expiry, &NameLinks::expiry, i);
    bucket_unlink(cache, i);
  }
  NameSlot& dst = cache->slots[i];
  dst = *slot;
  // Only the name's own bytes count: the padding is always zero.
  memset(dst.host + length, 0, kNameHostSize - length);
  // The links are made after the copy, because expiry_insert reads the expiry time from the slot
  // itself.
  list_link_after(cache, &cache->recent, &NameLinks::recent, cache->recent.tail, i);
  expiry_insert(cache, i, now);
  bucket_append(cache, bucket, i);
  return 0;
}
