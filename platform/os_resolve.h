// The system's host-name resolver.
#ifndef ZELANI_PLATFORM_OS_RESOLVE_H_
#define ZELANI_PLATFORM_OS_RESOLVE_H_

#include <stdint.h>

// Resolves `host` to its first IPv4 address (network byte order), blocking.
// 0, or the resolver's non-zero code when it finds none.
int os_resolve_ipv4(const char* host, uint32_t* address);

#endif  // ZELANI_PLATFORM_OS_RESOLVE_H_
