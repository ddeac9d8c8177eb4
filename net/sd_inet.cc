/*
 * Converts IPv4 addresses between text and network byte order through the C library.
 */
#include "net/sd_inet.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "net/net_errors.h"
#include "net/sd_string.h"

int sd_inet_addr(const char* text, uint32_t* out) {
  if (text == nullptr || out == nullptr) return ERR_INVALID_ARG;
  in_addr_t address = inet_addr(text);
  if (address == INADDR_NONE) return ERR_NOT_DOTTED;
  *out = address;
  return 0;
}

int sd_inet_ntoa(uint32_t address, char* dst, int size) {
  struct in_addr a;
  a.s_addr = address;
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, text, sizeof(text));
  return sd_strncpy(dst, text, size);
}

uint16_t sd_htons(uint16_t value) { return htons(value); }
