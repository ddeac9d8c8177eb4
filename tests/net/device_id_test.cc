/*
 * Pins the identifier derived from a user number and an adapter address to known values, so a
 * change in text format, digit case, length limit or hash shows up as a mismatch.
 */
#include "net/device_id.h"

#include <gtest/gtest.h>

#include "net/net_errors.h"

namespace {

TEST(DeviceIdTest, DeviceIdFromUserAndAdapterAddress) {
  const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const uint8_t mac2[6] = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5};
  // Ten bytes would give 20 digits; the limit of 16 keeps the first eight bytes.
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const struct {
    int32_t user;
    const uint8_t* address;
    uint32_t length;
    uint32_t id;
  } kCases[] = {
      {10001, mac, 6, 0x3fcf0dee},   // "10001001A2B3C4D5E"
      {-1, mac, 6, 0x04a2f8c4},      // "-1001A2B3C4D5E": top bit of the hash cleared
      {10001, mac2, 6, 0x1bff5180},  // "10001F0E1D2C3B4A5": upper-case digits
      {10001, ten, 10, 0x3d6e23c6},  // at most 16 digits: "100010102030405060708"
  };
  for (const auto& c : kCases) {
    uint32_t id = 0;
    ASSERT_EQ(device_id_derive(c.user, c.address, c.length, &id), 0);
    EXPECT_EQ(id, c.id) << c.user;
  }
  // The hash alone keeps its top bit; deriving clears it, so 0x84a2f8c4 here is 0x04a2f8c4 in the
  // table.
  EXPECT_EQ(device_id_hash("10001001A2B3C4D5E"), 0x3fcf0deeu);
  EXPECT_EQ(device_id_hash("-1001A2B3C4D5E"), 0x84a2f8c4u);
  uint32_t id = 0;
  EXPECT_EQ(device_id_derive(1, nullptr, 6, &id), ERR_INVALID_ARG);
  EXPECT_EQ(device_id_derive(1, mac, 0, &id), ERR_INVALID_ARG);
}

}  // namespace
