/*
 * Resolves redirect texts against a resource's own URL, or against an earlier target, and checks
 * the record the resource then gives back. The fixture holds one resource for the whole test: Own
 * clears it and parses the own URL into it, so it must run before Resolve, and Resolve leaves its
 * target in the same resource, where res_get_redirect_url finds it.
 */
#include "download/url_redirect.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "download/download_errors.h"

namespace {

class RedirectTest : public ::testing::Test {
 protected:
  void Own(const char* url) {
    // Clearing drops the target of an earlier case, so a refused case is seen as a null redirect
    // URL and not as the last good one.
    res_clear(&res_);
    ASSERT_EQ(url_parse(url, static_cast<uint32_t>(strlen(url)), &res_.url), 0);
  }
  int Resolve(const std::string& text, const UrlRecord* current = nullptr) {
    return url_resolve_redirect(&res_, current, text.data(), static_cast<uint32_t>(text.size()));
  }
  void SetUp() override { res_init(&res_); }
  void TearDown() override { res_clear(&res_); }
  DownloadResource res_;
};

TEST_F(RedirectTest, Targets) {
  struct Case {
    const char* own;
    const char* location;
    int rc;
    const char* host;
    uint32_t port;
    const char* path;
  };
  // Text without a scheme never names a host: of c.d:80/f.rar only /f.rar is kept, on a.b. A text
  // with no slash or another scheme gives DL_ERR_BAD_REDIRECT, a host without a dot or a line
  // break in the path gives -1.
  const Case cases[] = {
      {"http://a.b/x/y.zip", "http://c.d:81/f.rar", 0, "c.d", 81, "/f.rar"},
      {"http://a.b/x/y.zip", "/abs/f.rar", 0, "a.b", 80, "/abs/f.rar"},
      // Relative to the folder of the URL that answered.
      {"http://a.b/x/y.zip", "dir/f.rar", 0, "a.b", 80, "/x/dir/f.rar"},
      {"http://a.b/x/y.php?q=1", "dir/f.rar", 0, "a.b", 80, "/x/dir/f.rar"},
      {"http://a.b/y.zip", "dir/f.rar", 0, "a.b", 80, "/dir/f.rar"},
      {"http://a.b/x/y.zip", "c.d:80/f.rar", 0, "a.b", 80, "/f.rar"},
      {"http://a.b/x/y.zip", "f.rar", DL_ERR_BAD_REDIRECT, "", 0, ""},
      {"http://a.b/x/y.zip", "mms://c.d/f", DL_ERR_BAD_REDIRECT, "", 0, ""},
      {"http://a.b/x/y.zip", "http://nodot/f", -1, "", 0, ""},
      // A URL inside the query of a relative Location is not the target.
      {"http://a.b/x/y.zip", "/login?next=http://evil.example/", 0, "a.b", 80,
       "/login?next=http://evil.example/"},
      {"http://a.b/x/y.zip", "/f\r\nX: 1", -1, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own) + " -> " + c.location);
    Own(c.own);
    ASSERT_EQ(Resolve(c.location), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(res_get_redirect_url(&res_), nullptr);
      continue;
    }
    UrlRecord* r = res_get_redirect_url(&res_);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->host, c.host);
    EXPECT_EQ(r->port, c.port);
    EXPECT_STREQ(r->path, c.path);
    // The name may be null; otherwise it points into the record's own path array and must stay
    // inside it.
    if (r->name != nullptr) {
      EXPECT_GE(r->name, r->path);
      EXPECT_LT(r->name, r->path + sizeof(r->path));
    }
  }
}

TEST_F(RedirectTest, ChainReusesTheRecord) {
  Own("http://a.b/x/y.zip");
  ASSERT_EQ(Resolve("http://c.d/p/q.zip"), 0);
  UrlRecord* first = res_get_redirect_url(&res_);
  // The second Location comes from c.d: it is read against that target.
  ASSERT_EQ(Resolve("s/r.zip", first), 0);
  UrlRecord* second = res_get_redirect_url(&res_);
  // The current URL and the result share one record, so /p/ has to be read before /p/s/r.zip
  // overwrites it.
  EXPECT_EQ(second, first);
  EXPECT_STREQ(second->host, "c.d");
  EXPECT_STREQ(second->path, "/p/s/r.zip");
  EXPECT_EQ(std::string(second->name, second->name_length), "r.zip");
  EXPECT_EQ(second->folder, second->path);
  // A refused target leaves the record as it was.
  EXPECT_EQ(Resolve("nothing", first), DL_ERR_BAD_REDIRECT);
  EXPECT_STREQ(second->path, "/p/s/r.zip");
}

TEST_F(RedirectTest, Limits) {
  std::string folder = "/" + std::string(600, 'f') + "/";
  std::string own = "http://a.b" + folder + "y.zip";
  Own(own.c_str());
  EXPECT_EQ(res_redirect_base(&res_.url), nullptr);
  EXPECT_EQ(Resolve("d/f.zip"), DL_ERR_BAD_REDIRECT);
  Own("http://a.b/x/y.zip");
  EXPECT_STREQ(res_redirect_base(&res_.url), "/x/");
  // This path has 1024 characters and is refused; the next has 507 and fits.
  EXPECT_EQ(Resolve("/" + std::string(1023, 'p')), -1);
  EXPECT_EQ(Resolve("/" + std::string(500, 'p') + "/f.zip"), 0);
}

}  // namespace
