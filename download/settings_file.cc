#include "download/settings_file.h"

#include <errno.h>
#include <string.h>

#include "download/download_engine.h"
#include "download/download_errors.h"
#include "net/element_pool.h"
#include "net/net_layer.h"
#include "net/net_log.h"
#include "net/sd_file.h"
#include "net/sd_format.h"
#include "net/sd_lock.h"
#include "net/sd_path.h"
#include "net/sd_string.h"

namespace {

constexpr uint32_t kEntryPoolCount = 128;
constexpr uint32_t kPieceSize = 328;  // each read takes one byte less
constexpr uint32_t kCarrySize = 656;  // the line being assembled and its NUL
constexpr uint32_t kLineSize = 328;   // one formatted line when saving
constexpr uint32_t kWriteBufferSize = 2048;
constexpr uint32_t kPathSize = 1024;
// The most the load reads: 128 entries of the longest line it takes, each
// with its line feed. Blank lines, lines without "=" or NUL bytes beyond
// that would only cost the start its time.
constexpr uint32_t kLoadByteLimit = kEntryPoolCount * kCarrySize;
// Names tried for the new file of a save before it gives up.
constexpr uint32_t kSaveNameTries = 16;
// The new file of a save is named "<path>.<8 hex digits>.new", 13 bytes
// longer than the path.
constexpr uint32_t kSaveStampDigits = 8;

struct SettingsStore {
  LinkedList entries;
  uint32_t enabled = 0;  // off unless a test turns it on
  ElementPool* pool = nullptr;
  SdLock lock;  // made and deleted with the store; no operation takes it
  char path[kPathSize] = "./download.cfg";
};

SettingsStore g_store;

void copy_trimmed(char* dst, uint32_t size, const char* src, size_t length) {
  if (length > size - 1) length = size - 1;
  memcpy(dst, src, length);
  dst[length] = '\0';
  sd_trim_left(dst);
  sd_trim_right(dst);
}

// One line without its line feed: an entry when it holds "=".
int add_line(const char* line, size_t length, LinkedList* list) {
  const char* equals = static_cast<const char*>(memchr(line, '=', length));
  if (equals == nullptr) return 0;
  void* block = nullptr;
  int rc = sd_pool_alloc(g_store.pool, &block);
  if (rc != 0) return rc;
  SettingsEntry* entry = static_cast<SettingsEntry*>(block);
  memset(entry, 0, sizeof(*entry));
  copy_trimmed(entry->key, sizeof(entry->key), line, static_cast<size_t>(equals - line));
  copy_trimmed(entry->value, sizeof(entry->value), equals + 1,
               length - static_cast<size_t>(equals - line) - 1);
  rc = list_push_back(list, entry);
  if (rc != 0) sd_pool_free(g_store.pool, entry);
  return rc;
}

// Splits the file's text into lines as it arrives, one read at a time,
// until the list holds as many entries as the store's pool: the file's
// size then costs no memory beyond the store.
struct LineReader {
  char carry[kCarrySize];
  uint32_t carried = 0;
  bool skipping = false;  // inside a line too long for the carry buffer
  bool full = false;

  int take(const char* piece, size_t length, LinkedList* list) {
    for (size_t i = 0; i < length && !full; ++i) {
      char c = piece[i];
      if (skipping) {
        skipping = c != '\n';
        continue;
      }
      if (c == '\n') {
        int rc = add_line(carry, carried, list);
        carried = 0;
        if (rc != 0) return rc;
        full = list_size(list) >= kEntryPoolCount;
        continue;
      }
      if (carried == kCarrySize - 1) {
        carried = 0;
        skipping = true;
        continue;
      }
      carry[carried++] = c;
    }
    return 0;
  }
};

int read_lines(const char* path, SdFile file, LinkedList* list) {
  LineReader reader;
  char piece[kPieceSize];
  uint32_t total = 0;
  while (total < kLoadByteLimit) {
    memset(piece, 0, sizeof(piece));
    uint32_t left = kLoadByteLimit - total;
    uint32_t want = left < kPieceSize - 1 ? left : kPieceSize - 1;
    uint32_t got = 0;
    int rc = sd_read_file(file, piece, want, &got);
    if (rc != 0) return rc;
    if (got == 0) return 0;
    total += got;
    // A NUL ends the text of its piece.
    rc = reader.take(piece, strlen(piece), list);
    if (rc != 0 || reader.full) return rc;
  }
  uint32_t more = 0;
  if (sd_read_file(file, piece, 1, &more) == 0 && more != 0) {
    net_log("download settings: %s is longer than %u bytes, the rest is not read\n", path,
            kLoadByteLimit);
  }
  return 0;
}

int write_lines(SdFile file) {
  char buffer[kWriteBufferSize];
  uint32_t used = 0;
  LinkedList* list = &g_store.entries;
  for (ListNode* node = list_first(list); node != list_end(list); node = node->next) {
    const SettingsEntry* entry = static_cast<const SettingsEntry*>(node->data);
    if (strlen(entry->key) + strlen(entry->value) + 2 > kLineSize) break;
    char line[kLineSize];
    sd_snprintf(line, sizeof(line), "%s=%s\n", entry->key, entry->value);
    int rc = sd_buffered_write(file, buffer, sizeof(buffer), &used, line,
                               static_cast<uint32_t>(strlen(line)));
    if (rc != 0) return rc;
  }
  if (used == 0) return 0;
  uint32_t written = 0;
  int rc = sd_write_file(file, buffer, used, &written);
  if (rc == 0 && written != used) rc = DL_ERR_FAILED;
  return rc;
}

// The name of a save's new file beside `path`, after `stamp`. The layer's
// formatter takes no field width, so the digits are made here.
void save_name(const char* path, uint32_t stamp, char* name, uint32_t size) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(stamp >> 24), static_cast<uint8_t>(stamp >> 16),
                            static_cast<uint8_t>(stamp >> 8), static_cast<uint8_t>(stamp)};
  char digits[kSaveStampDigits + 1] = {};
  sd_hex_encode(bytes, sizeof(bytes), digits, kSaveStampDigits);
  sd_snprintf(name, size, "%s.%s.new", path, digits);
}

// A new file beside `path` for a save to write, named after it and the
// tick; a name already taken (another writer's, or left by a save that
// never ended) is passed over for the next. Its name goes into `name`.
int create_beside(const char* path, char* name, uint32_t size, SdFile* file) {
  uint32_t stamp = 0;
  sd_time_ms(&stamp);
  int rc = 0;
  for (uint32_t i = 0; i < kSaveNameTries; ++i) {
    save_name(path, stamp + i, name, size);
    rc = sd_open_file(name, kSdOpenNew, file);
    if (rc != EEXIST) return rc;
  }
  return rc;
}

// Whether the file layer takes the name of a save's new file beside
// `path`. The layer's bound on a path is the load's too, so without this a
// path up to 13 bytes short of it would load and never save.
bool save_can_name(const char* path) {
  if (strnlen(path, kPathSize) >= kPathSize) return false;
  char name[kPathSize + 16];
  save_name(path, 0, name, sizeof(name));
  char16_t units[kSdPathUnits];
  return sd_path_to_utf16(name, units) == 0;
}

void release_store() {
  config_release_entries(&g_store.entries);
  sd_uninit_lock(&g_store.lock);
  sd_destroy_pool(g_store.pool);
  g_store.pool = nullptr;
}

}  // namespace

int config_init() {
  if (g_store.pool != nullptr) return 0;
  int rc = sd_create_pool(sizeof(SettingsEntry), kEntryPoolCount, 0, &g_store.pool);
  if (rc != 0) {
    g_store.pool = nullptr;
    return dl_public_code(rc);
  }
  rc = sd_init_lock(&g_store.lock);
  if (rc != 0) {
    sd_destroy_pool(g_store.pool);
    g_store.pool = nullptr;
    return dl_public_code(rc);
  }
  list_init(&g_store.entries);
  if (g_store.enabled == 1) {
    rc = config_load(g_store.path, &g_store.entries);
    if (rc != 0) {
      release_store();
      return dl_public_code(rc);
    }
  }
  return 0;
}

int config_uninit() {
  if (g_store.pool == nullptr) return 0;
  // The store goes whatever the save gives; its code is still reported.
  int rc = config_save();
  release_store();
  return dl_public_code(rc);
}

int config_load(const char* path, LinkedList* list) {
  if (path == nullptr || path[0] == '\0') return DL_ERR_SETTINGS_PATH;
  list_init(list);
  // What loads must save: a path that leaves no room for the save's name
  // is no settings file, and nothing is created there.
  if (!save_can_name(path)) {
    net_log("download settings: not read, no room for the name of a save beside %s\n", path);
    return 0;
  }
  // A link, a FIFO, a device or a folder is no settings file.
  SdFile file = kSdNoFile;
  if (sd_open_file(path, kSdOpenCreate | kSdOpenRegular, &file) != 0) return 0;
  int rc = read_lines(path, file, list);
  sd_close_file(file);
  return dl_public_code(rc);
}

int config_save() {
  if (g_store.enabled != 1) return 0;
  if (list_size(&g_store.entries) == 0) return DL_ERR_SETTINGS_EMPTY;
  const char* path = g_store.path;
  if (path[0] == '\0') return DL_ERR_SETTINGS_PATH;
  // The lines go into a file of this save's own, which then takes the
  // name in one step: the name holds the old file or the whole new one,
  // never a mix with another writer's, and a link there is replaced, not
  // followed. The lines reach the device before the name moves, so that a
  // crash leaves one of the two as well.
  char name[kPathSize + 16];
  SdFile file = kSdNoFile;
  int rc = create_beside(path, name, sizeof(name), &file);
  if (rc != 0) return dl_public_code(rc);
  rc = write_lines(file);
  if (rc == 0) rc = sd_flush_file(file);
  sd_close_file(file);
  if (rc == 0) rc = sd_rename_file(name, path);
  if (rc != 0) sd_delete_file(name);
  return dl_public_code(rc);
}

int config_release_entries(LinkedList* list) {
  void* entry = nullptr;
  while (list_size(list) > 0) {
    int rc = list_pop_front(list, &entry);
    if (rc != 0) return rc;
    sd_pool_free(g_store.pool, entry);
  }
  return 0;
}

LinkedList* config_entries() { return &g_store.entries; }

void config_set_file_for_test(uint32_t enabled, const char* path) {
  g_store.enabled = enabled;
  memset(g_store.path, 0, sizeof(g_store.path));
  if (path != nullptr) strncpy(g_store.path, path, sizeof(g_store.path) - 1);
}
