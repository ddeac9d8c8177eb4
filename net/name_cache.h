// NameCache: the name-lookup thread's 29 answers, so that a name asked for
// again within the hour (a failure within 5 s) skips the system resolver.
// Slots are linked by index (29 for none) into hash buckets chosen by
// elf_hash of the name modulo 29, a recency list (least recently used
// first) and an expiry list (soonest first). A slot is expired once its
// first validity has passed since it was stored, compared as a signed
// difference so that the tick counter's wrap does no harm. Names of 128
// bytes or more do not fit a slot and are never cached. The cache belongs
// to the lookup thread.
#ifndef ZELANI_NET_NAME_CACHE_H_
#define ZELANI_NET_NAME_CACHE_H_

#include <stdint.h>

constexpr int kNameCacheSlots = 29;
constexpr uint8_t kNameCacheNone = kNameCacheSlots;
constexpr uint32_t kNameHostSize = 128;
constexpr int kNameAddresses = 12;
constexpr uint32_t kNameFoundValidityMs = 3600000;
constexpr uint32_t kNameFailedValidityMs = 5000;

struct NameSlot {
  char host[kNameHostSize];            // NUL-padded
  uint32_t host_length;                // as given with the lookup: the name's length + 1
  uint32_t addresses[kNameAddresses];  // IPv4, network order
  uint32_t validity[kNameAddresses];   // ms per address
  uint32_t stored_at;                  // tick count when stored
  uint32_t address_count;
  uint32_t result;  // 0, or 2750 for a failed lookup
};
static_assert(sizeof(NameSlot) == 240, "a name slot is 240 bytes");

// Links by slot index; kNameCacheNone ends a chain.
struct NameListLinks {
  uint8_t prev, next;
};

struct NameList {
  uint8_t head, tail;
};

struct NameLinks {
  uint8_t bucket_next;
  NameListLinks recent;
  NameListLinks expiry;
};

struct NameCache {
  NameSlot slots[kNameCacheSlots];
  NameLinks links[kNameCacheSlots];
  uint8_t buckets[kNameCacheSlots];
  NameList recent;  // least recently used first
  NameList expiry;  // soonest first
  uint32_t used;    // slots ever taken, 0 to 29
};

// The ELF hash of `length` bytes, each taken as a signed value, masked with
// 0x7fffffff. -1 for a null text, a length of 0 or a text shorter than
// `length`.
int elf_hash(const char* text, uint32_t length, uint32_t* out);

// 1624 for a null cache.
int name_cache_reset(NameCache* cache);
// 0 with a copy of the host's slot, which becomes the most recent; -1 when
// absent or expired; 1624 for null arguments.
int name_cache_find(NameCache* cache, const char* host, NameSlot* out);
// Files a copy of `slot` (its stored_at set by the caller), unless an
// unexpired slot of the same name exists: then the new answer is dropped. 0, the hash error, or
// 1624 for null arguments; a name that does not fit a slot is not stored.
int name_cache_store(NameCache* cache, const NameSlot* slot);

// Whether a slot is expired at the tick `now`.
bool name_slot_expired(const NameSlot* slot, uint32_t now);

// The cache's clock: the system's tick count unless a test sets another
// (null restores the system's).
typedef uint32_t (*NameCacheTickSource)();
void name_cache_set_tick_source(NameCacheTickSource source);
uint32_t name_cache_now();

#endif  // ZELANI_NET_NAME_CACHE_H_
