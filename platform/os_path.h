// Where the host process lives.
#ifndef ZELANI_PLATFORM_OS_PATH_H_
#define ZELANI_PLATFORM_OS_PATH_H_

#include <string>

// The file name of the executable that started the process; empty when the
// system does not tell.
std::string os_exe_path();

#endif  // ZELANI_PLATFORM_OS_PATH_H_
