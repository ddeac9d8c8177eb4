/*
 * Checks what a resource keeps of the names and cookies given to it, starting from one freshly
 * initialised and holding a parsed URL. The setters take a pointer and a length, and the tests
 * read back the stored text. Several values go into the same resource in turn, so each check also
 * shows that the earlier value was replaced or dropped.
 */
#include "download/download_resource.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    res_init(&res_);
    ASSERT_EQ(url_parse("http://a.b/x/y.zip", 18, &res_.url), 0);
  }
  void TearDown() override { res_clear(&res_); }
  DownloadResource res_;
};

TEST_F(ResourceTest, FreshResource) {
  EXPECT_EQ(res_.ranges_supported, 1u);
  EXPECT_EQ(res_.keep_alive, 1u);
  EXPECT_EQ(res_get_url(&res_), &res_.url);
  EXPECT_EQ(res_get_redirect_url(&res_), nullptr);
  // Initialising alone gives no URL: the getter returns null until one has been parsed.
  DownloadResource empty;
  res_init(&empty);
  EXPECT_EQ(res_get_url(&empty), nullptr);
}

TEST_F(ResourceTest, FileNames) {
  struct Case {
    std::string text;
    const char* name;  // null: none kept
  };
  // Only the part after the last slash or backslash counts, so "/etc/" leaves nothing. Control
  // bytes are removed and the rest is kept. The literal is split after \x7F because the b would
  // otherwise be read as another hex digit.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../x", "x"},
      {"a\\b", "b"},
      {"/etc/", nullptr},
      {"..", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"a\x01\x1F\x7F" "b.txt", "ab.txt"},
      {std::string(600, 'n'), nullptr},  // checked below: cut to 502
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(res_set_file_name(&res_, c.text.data(), static_cast<uint32_t>(c.text.size())), 0);
    // This case is known by its length, as its null name would otherwise mean that none is kept.
    if (c.text.size() == 600) {
      ASSERT_NE(res_.file_name, nullptr);
      EXPECT_EQ(strlen(res_.file_name), 502u);
    } else if (c.name == nullptr) {
      EXPECT_EQ(res_.file_name, nullptr);
    } else {
      ASSERT_NE(res_.file_name, nullptr);
      EXPECT_STREQ(res_.file_name, c.name);
    }
  }
  ASSERT_EQ(res_set_file_name(&res_, "abc", 2), 0);  // at most length bytes
  EXPECT_STREQ(res_.file_name, "ab");
}

TEST_F(ResourceTest, Cookies) {
  ASSERT_EQ(res_set_cookie(&res_, "Cookie: a=1", 11), 0);
  EXPECT_STREQ(res_get_cookie(&res_), "Cookie: a=1\r\n");
  EXPECT_STREQ(res_.cookie_host, "a.b");
  ASSERT_EQ(res_set_cookie(&res_, "Cookie: a=1\n", 12), 0);
  EXPECT_STREQ(res_get_cookie(&res_), "Cookie: a=1\n");
  // The length wins over the text: 11 bytes end after "a=1", and the missing line end is then
  // added.
  ASSERT_EQ(res_set_cookie(&res_, "Cookie: a=1; b=2", 11), 0);
  EXPECT_STREQ(res_get_cookie(&res_), "Cookie: a=1\r\n");
  ASSERT_EQ(res_set_cookie(&res_, nullptr, 5), 0);
  EXPECT_EQ(res_get_cookie(&res_), nullptr);
  // A cookie set for a named host is given to that host only, compared without regard to case.
  ASSERT_EQ(res_set_host_cookie(&res_, "Cookie: s=9", 11, "Other.Host"), 0);
  EXPECT_EQ(res_cookie_for_host(&res_, "a.b"), nullptr);
  EXPECT_STREQ(res_cookie_for_host(&res_, "other.host"), "Cookie: s=9\r\n");
  ASSERT_EQ(res_set_cookie(&res_, "x", 0), 0);
  EXPECT_EQ(res_cookie_for_host(&res_, "other.host"), nullptr);
}

}  // namespace
