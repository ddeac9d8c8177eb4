// The engine's optional store of text settings: key=value lines read from
// "./download.cfg" at the network thread's start and written back at its
// stop, only while the store is enabled. Nothing in the system enables it,
// so the file is neither read nor written and the store stays empty. No
// operation looks a key up. Everything here runs on the network thread.
#ifndef ZELANI_DOWNLOAD_SETTINGS_FILE_H_
#define ZELANI_DOWNLOAD_SETTINGS_FILE_H_

#include <stdint.h>

#include "net/linked_list.h"

constexpr uint32_t kSettingsKeySize = 64;
constexpr uint32_t kSettingsValueSize = 260;

// One line of the file, both texts trimmed of blanks, tabs, CR and LF.
struct SettingsEntry {
  char key[kSettingsKeySize];      // at most 63 characters
  char value[kSettingsValueSize];  // at most 259 characters
};

// config_init and config_uninit are the start and stop steps
// (download/download_engine.h).

// Reads the file into `list` (made empty first) with entries from the
// store's pool, in file order, and stops once the list holds 128 (the
// pool's size) or 128 of the longest lines it takes have been read
// (83,968 bytes; a line then says that the rest is not read); keys may
// repeat or be empty. A missing file is created empty. Only a regular file
// reached through no link is read, and nothing is opened as a terminal:
// anything else counts as no file, and so does a path beside which a save
// could not name its new file, 13 bytes longer (the file layer takes paths
// of up to 1,014 bytes, so up to 1,001 here; fewer when a relative path
// resolves longer). 14337 for an empty path; 0 when there is no file or it
// cannot be opened; the code of a failed allocation or read (entries read
// before it stay in the list). A line longer than the read buffer is
// skipped up to its line feed; a last line without one, or one that runs
// past the bound, is not read.
int config_load(const char* path, LinkedList* list);
// Writes the store's entries as "key=value\n" lines in list order into a
// new file beside the name, made for this save alone, and renames it over
// the name: the name holds the old file or exactly these lines, and a link
// there is replaced, not followed. 0 and nothing done unless enabled;
// 14342 for an empty list (the old file stays), 14337 for an empty path,
// or the code of the failed create, write or rename (the new file is
// removed again and the old one stays).
int config_save();
// Gives every entry of the list back to the store's pool.
int config_release_entries(LinkedList* list);
// The store's entries.
LinkedList* config_entries();

// Test seam: enables the store and names its file; nothing in the library
// calls it. Takes effect at the next config_init and config_save.
void config_set_file_for_test(uint32_t enabled, const char* path);

#endif  // ZELANI_DOWNLOAD_SETTINGS_FILE_H_
