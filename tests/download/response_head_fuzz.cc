// libFuzzer target: the head reader fed in cuts that the input chooses.
// Whatever arrives, the head stays inside its buffer, and every stored
// pointer and length lies within the head bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "download/head_buffer_pool.h"
#include "download/response_head.h"
#include "head_reader.h"

namespace {

void check_text(const ResponseHead& h, const char* p, uint32_t n) {
  if (p == nullptr) {
    if (n != 0) abort();
    return;
  }
  if (p < h.buffer || p + n > h.buffer + h.head_bytes) abort();
}

void check_head(const ResponseHead& h, int rc) {
  if (h.head_bytes >= h.buffer_size) abort();
  if (h.buffer[h.head_bytes] != '\0') abort();
  if (h.cookie != nullptr && strlen(h.cookie) != h.cookie_length) abort();
  if (rc != 0) return;
  check_text(h, h.location, h.location_length);
  check_text(h, h.file_name, h.file_name_length);
  check_text(h, h.last_modified, h.last_modified_length);
  check_text(h, h.content_encoding, h.content_encoding_length);
  if (h.body_start < h.buffer || h.body_start + h.body_with_head != h.buffer + h.head_bytes) {
    abort();
  }
  if (h.status == 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool pool = head_buffer_pool_create() == 0;
  if (!pool || size < 2) return 0;
  // The first bytes give the sizes of the reads, the rest is the answer.
  size_t cut_count = 1 + data[0] % 8;
  if (size < 1 + cut_count) return 0;
  std::vector<size_t> cuts(data + 1, data + 1 + cut_count);
  for (size_t& cut : cuts) cut = cut == 0 ? 1 : cut * 5;
  std::string answer(reinterpret_cast<const char*>(data) + 1 + cut_count, size - 1 - cut_count);
  ResponseHead head;
  memset(&head, 0, sizeof(head));
  if (!HeadStart(&head)) return 0;
  int rc = HeadReadPieces(&head, answer, cuts);
  check_head(head, rc);
  http_head_reset(&head);
  return 0;
}
