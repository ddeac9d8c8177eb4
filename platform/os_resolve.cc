/*
 * Asks getaddrinfo for IPv4 addresses and copies the first one out before the list is freed.
 */
#include "platform/os_resolve.h"

#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

int os_resolve_ipv4(const char* host, uint32_t* address) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  // With one socket type fixed, an address is not listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &list);
  if (rc != 0) return rc;
  // Stays the result if the loop finds no usable entry.
  rc = EAI_NONAME;
  for (struct addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      *address = reinterpret_cast<const struct sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      rc = 0;
      break;
    }
  }
  freeaddrinfo(list);
  return rc;
}
