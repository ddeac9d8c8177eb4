// The one download manager of the process and its block of fixed settings.
// The network thread's start builds them (download_engine_init) and its
// stop takes them down; nothing gives the manager work, so after the start
// both stay as built until the stop. No lock: only the network thread
// touches them.
#ifndef ZELANI_DOWNLOAD_DOWNLOAD_MANAGER_H_
#define ZELANI_DOWNLOAD_DOWNLOAD_MANAGER_H_

#include <stdint.h>

#include "net/linked_list.h"

constexpr uint32_t kDownloadSettingCount = 61;

// 61 values by position, filled at the start and zeroed at the stop. Only
// positions 46, 47, 48, 50 and 51 are read: the manager copies them.
struct DownloadSettings {
  uint32_t values[kDownloadSettingCount];
};

// Positions that something reads or derives.
enum DownloadSettingPosition : uint32_t {
  kSettingDerivedBase0 = 0,
  kSettingDerivedBase5 = 5,
  kSettingDerived38 = 38,
  kSettingManagerCopy0 = 46,  // also the base of position 48
  kSettingManagerCopy1 = 47,
  kSettingManagerCopy2 = 48,
  kSettingManagerCopy5 = 50,
  kSettingManagerCopy18 = 51,
};

// What the manager holds; nothing reads the copied words.
struct DownloadManager {
  uint32_t copy_46;
  uint32_t copy_47;
  uint32_t copy_48;
  uint32_t word_3;
  uint32_t word_4;
  uint32_t copy_50;
  LinkedList first_list;   // nothing adds to it or walks it
  LinkedList second_list;  // items from the second item pool
  LinkedList third_list;   // items from the third item pool
  uint32_t copy_51;
  uint32_t words_19_26[8];
};

// Writes the defaults, then the derivations.
void download_manager_defaults();
// Position 38 is lowered to position 0 / 3, then to position 5 / 3, and
// position 48 to position 46 / 3, each when it is not below the quotient.
void dm_apply_derivations(DownloadSettings* settings);
// Zeroes all 61 values.
void dm_clear_defaults();
// Allocates the manager, copies the settings and creates both item pools.
// 0 or the first failing code; after a failing pool the manager stays for
// download_manager_uninit to free.
int download_manager_init();
// Gives back the items of the second and third lists, destroys both item
// pools and frees the manager. Every step runs even after one fails; the
// first failing code is returned. 0 without a manager.
int download_manager_uninit();

// The process's manager (null before the start and after the stop) and the
// settings block.
DownloadManager* download_manager();
DownloadSettings* download_settings();

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_MANAGER_H_
