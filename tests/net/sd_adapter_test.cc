/*
 * Drives sd_get_mac_address with a scripted adapter list in place of the system's. The fixture
 * installs FakeList through sd_set_adapter_source; a test then fills g_adapters or g_list_error,
 * and the last byte of the returned address tells which adapter was chosen. The final test leaves
 * the fixture out and asks the real os_adapter_list.
 */
#include "net/sd_adapter.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

std::vector<os_adapter> g_adapters;
int g_list_error = 0;

// The count is zeroed before the error check, so a failed call reports no adapters. A list longer
// than max is cut without an error.
int FakeList(os_adapter* out, int max, int* count) {
  *count = 0;
  if (g_list_error != 0) return g_list_error;
  for (const os_adapter& a : g_adapters) {
    if (*count == max) break;
    out[(*count)++] = a;
  }
  return 0;
}

os_adapter Adapter(const char* description, uint8_t last) {
  os_adapter a = {};
  // The zeroed struct and the size - 1 limit keep the text terminated even when it is cut.
  strncpy(a.description, description, sizeof(a.description) - 1);
  const uint8_t addr[6] = {0x02, 0x11, 0x22, 0x33, 0x44, last};
  memcpy(a.address, addr, 6);
  return a;
}

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_adapters.clear();
    g_list_error = 0;
    sd_set_adapter_source(FakeList);
  }
  void TearDown() override { sd_set_adapter_source(nullptr); }
};

TEST_F(AdapterTest, FirstUsableAdapterWins) {
  const struct {
    std::vector<const char*> descriptions;
    int rc;
    uint8_t last;  // of the address returned
  } kCases[] = {
      {{"PPP adapter", "eth0"}, 0, 1},
      {{"eth0", "eth1"}, 0, 0},
      {{"Loopback", "Virtual A", "SLIP", "P.P.P", "wlan0"}, 0, 4},
      {{"virtual lower case", "eth1"}, 0, 0},  // the prefixes are case-sensitive
      {{"Virtual 1", "Virtual 2"}, -1, 0},
      {{}, -1, 0},
      // Only eleven adapters are examined.
      {{"PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "eth10"}, 0, 10},
      {{"PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "PPP", "eth11"}, -1, 0},
  };
  for (const auto& c : kCases) {
    g_adapters.clear();
    for (size_t i = 0; i < c.descriptions.size(); ++i) {
      // The index becomes the last address byte: {"PPP adapter", "eth0"} expects 1 because eth0
      // stands second.
      g_adapters.push_back(Adapter(c.descriptions[i], static_cast<uint8_t>(i)));
    }
    uint8_t addr[6] = {};
    uint32_t length = 0;
    EXPECT_EQ(sd_get_mac_address(addr, &length), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(length, 6u);
      EXPECT_EQ(addr[0], 0x02);
      EXPECT_EQ(addr[5], c.last);
    } else {
      // With no usable adapter both outputs must keep the zeros they were given.
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(addr[0], 0);
    }
  }
}

TEST_F(AdapterTest, UnreadableListGivesFailure) {
  g_adapters.push_back(Adapter("eth0", 1));
  // The error wins although a usable adapter is queued.
  g_list_error = EACCES;
  uint8_t addr[6];
  uint32_t length = 0;
  EXPECT_EQ(sd_get_mac_address(addr, &length), -1);
}

TEST(SystemAdapters, ListHasNoLoopbackOrZeroAddress) {
  os_adapter list[16];
  int count = -1;
  ASSERT_EQ(os_adapter_list(list, 16, &count), 0);
  for (int i = 0; i < count; ++i) {
    EXPECT_STRNE(list[i].description, "lo");
    static const uint8_t kZero[6] = {};
    EXPECT_NE(memcmp(list[i].address, kZero, 6), 0);
  }
}

}  // namespace
