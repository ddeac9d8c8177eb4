#include "download/url_record.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

std::string Folder(const UrlRecord& r) {
  return r.folder != nullptr ? std::string(r.folder, r.folder_length) : "<null>";
}
std::string Name(const UrlRecord& r) {
  return r.name != nullptr ? std::string(r.name, r.name_length) : "<null>";
}

int Parse(const std::string& text, UrlRecord* out) {
  return url_parse(text.data(), static_cast<uint32_t>(text.size()), out);
}

struct ParseCase {
  const char* text;
  int rc;
  uint32_t scheme;
  const char* host;
  uint32_t port;
  const char* path;
  const char* folder;
  const char* name;
  const char* extension;
  uint32_t known;
  uint32_t has_query;
};

TEST(UrlParseTest, Table) {
  const ParseCase cases[] = {
      {"http://a.b", 0, URL_SCHEME_HTTP, "a.b", 80, "/", "<null>", "<null>", ".html", 0, 0},
      {"ftp://a.b", 0, URL_SCHEME_FTP, "a.b", 21, "/", "/", "/", "", 0, 0},
      {"https://example.com/", 0, URL_SCHEME_HTTPS, "example.com", 443, "/", "<null>", "<null>",
       ".html", 0, 0},
      {"http://a.b/music/song.mp3", 0, 0, "a.b", 80, "/music/song.mp3", "/music/", "song.mp3",
       ".mp3", 1, 0},
      {"http://a.b/music/SONG.MP3", 0, 0, "a.b", 80, "/music/SONG.MP3", "/music/", "SONG.MP3",
       ".mp3", 1, 0},
      {"http://a.b/song.mp3", 0, 0, "a.b", 80, "/song.mp3", "<null>", "song.mp3", ".mp3", 1, 0},
      {"http://a.b/x/y/", 0, 0, "a.b", 80, "/x/y/", "/x/y/", "<null>", ".html", 0, 0},
      {"http://a.b:8080/f.zip", 0, 0, "a.b", 8080, "/f.zip", "<null>", "f.zip", ".zip", 1, 0},
      {"http://a.b:65535/", 0, 0, "a.b", 65535, "/", "<null>", "<null>", ".html", 0, 0},
      {"http://a.b:65616/", -1, 0, "", 0, "", "", "", "", 0, 0},
      {"http://a.b:/f.txt", 0, 0, "a.b", 80, "/f.txt", "<null>", "f.txt", ".txt", 0, 0},
      {"http://a.b:0/f.txt", 0, 0, "a.b", 80, "/f.txt", "<null>", "f.txt", ".txt", 0, 0},
      {"http://a.b:8x/f.txt", -1, 0, "", 0, "", "", "", "", 0, 0},
      {"http://machine/f.txt", -1, 0, "", 0, "", "", "", "", 0, 0},
      {"http://a.b?x=1", -1, 0, "", 0, "", "", "", "", 0, 0},
      {"http://1.2.3.4?domain=x.com/p/f.rar", 0, 0, "1.2.3.4", 80, "/p/f.rar", "/p/", "f.rar",
       ".rar", 1, 0},
      {"see http://a.b/f.exe now", 0, 0, "a.b", 80, "/f.exe now", "<null>", "f.exe now", ".exe",
       1, 0},
      // The earliest scheme is the URL, whatever comes later.
      {"https://a.b/x?next=http://c.d/", 0, URL_SCHEME_HTTPS, "a.b", 443,
       "/x?next=http://c.d/", "<null>", "x", "", 0, 1},
      {"http://a.b/dir/?file=a.mp3", 0, 0, "a.b", 80, "/dir/?file=a.mp3", "/dir/", "a.mp3",
       ".mp3", 1, 1},
      {"http://a.b/dir/?movie.avi_123", 0, 0, "a.b", 80, "/dir/?movie.avi_123", "/dir/",
       "movie.avi", ".avi", 1, 1},
      {"http://a.b/get.php?id=7", 0, 0, "a.b", 80, "/get.php?id=7", "<null>", "get.php", ".php",
       0, 1},
      // Control bytes never reach a request.
      {"http://a.b/f\r\nX: y", -1, 0, "", 0, "", "", "", "", 0, 0},
      {"http://a\tb.c/f", -1, 0, "", 0, "", "", "", "", 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    UrlRecord r;
    ASSERT_EQ(Parse(c.text, &r), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(r.scheme, c.scheme);
    EXPECT_STREQ(r.host, c.host);
    EXPECT_EQ(r.port, c.port);
    EXPECT_STREQ(r.path, c.path);
    EXPECT_EQ(Folder(r), c.folder);
    EXPECT_EQ(Name(r), c.name);
    EXPECT_STREQ(r.extension, c.extension);
    EXPECT_EQ(r.extension_known, c.known);
    EXPECT_EQ(r.has_query, c.has_query);
  }
}

TEST(UrlParseTest, HostSyntax) {
  // The host runs from after the credentials to the port, the path or
  // "?domain="; only letters, digits, '-', '.' and '_' may be in it.
  struct Case {
    const char* text;
    const char* host;  // null: refused
  };
  const Case cases[] = {
      {"http://My_host-1.Example.COM:81/f.txt", "My_host-1.Example.COM"},
      {"http://u:p w@a.b/f", "a.b"},
      {"http://1.2.3.4?domain=x y/p/f.rar", "1.2.3.4"},
      {"http://127.0.0.1 x/f", nullptr},
      {"http://a.b /f", nullptr},
      {"http://a.b#top/f", nullptr},
      {"http://a\\b.c/f", nullptr},
      {"http://a%2Eb.c/f", nullptr},
      {"http://[1.2.3.4]/f", nullptr},
      {"http://[::1]:80/f", nullptr},
      {"http://u:p@a b.c/f", nullptr},
      {"http://a!b.c?domain=x/p/f", nullptr},
      {"http://caf\xc3\xa9.com/f", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UrlRecord r;
    int rc = Parse(c.text, &r);
    if (c.host == nullptr) {
      EXPECT_EQ(rc, -1);
    } else {
      ASSERT_EQ(rc, 0);
      EXPECT_STREQ(r.host, c.host);
    }
  }
}

TEST(UrlParseTest, LengthLimits) {
  UrlRecord r;
  EXPECT_EQ(url_parse("http://a", 8, &r), -1);
  // The shortest texts: nine characters.
  EXPECT_EQ(url_parse("ftp://a.b", 9, &r), 0);
  EXPECT_STREQ(r.host, "a.b");
  std::string longest = "http://a.b/" + std::string(3071 - 11, 'x');
  EXPECT_EQ(Parse(longest, &r), -1);  // a path of 2048 or more
  std::string at_limit = "xx http://a.b/" + std::string(2000, 'y') + "/f.txt";
  at_limit.resize(3071, ' ');
  EXPECT_EQ(Parse(at_limit, &r), 0);
  EXPECT_EQ(url_parse(at_limit.c_str(), 3072, &r), -1);
  EXPECT_EQ(url_parse(nullptr, 20, &r), -1);
  EXPECT_EQ(url_parse("http://a.b/", 11, nullptr), -1);
}

TEST(UrlParseTest, Credentials) {
  UrlRecord r;
  ASSERT_EQ(Parse("http://jo%40e:p%3Ass@a.b/f.zip", &r), 0);
  EXPECT_STREQ(r.user, "jo@e");
  EXPECT_STREQ(r.password, "p:ss");
  EXPECT_STREQ(r.host, "a.b");
  ASSERT_EQ(Parse("ftp://anon@a.b/pub/", &r), 0);
  EXPECT_STREQ(r.user, "anon");
  EXPECT_STREQ(r.password, "");
  ASSERT_EQ(Parse("http://joe:a.b/f.zip", &r), 0);  // a user name in front of the host
  EXPECT_STREQ(r.user, "joe");
  EXPECT_STREQ(r.host, "a.b");
  EXPECT_EQ(Parse("http://" + std::string(64, 'u') + ":p@a.b/", &r), -1);
  EXPECT_EQ(Parse("http://u:" + std::string(64, 'p') + "@a.b/", &r), -1);
  EXPECT_EQ(Parse("http://u:" + std::string(63, 'p') + "@a.b/", &r), 0);
}

TEST(UrlSetPathTest, Table) {
  struct Case {
    const char* path;
    int rc;
    const char* folder;
    const char* name;
    const char* extension;
    uint32_t has_query;
  };
  const Case cases[] = {
      {"/", 0, "<null>", "<null>", ".html", 0},
      {"/a/b/", 0, "/a/b/", "<null>", ".html", 0},
      {"/a/b.gz", 0, "/a/", "b.gz", ".gz", 0},
      {"/b.gz?x=1", 0, "<null>", "b.gz", ".gz", 1},
      {"/d/?f=z.7z", 0, "/d/", "z.7z", ".7z", 1},
      {"/f\x01.txt", -1, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    UrlRecord r;
    ASSERT_EQ(Parse("http://a.b/old/name.exe", &r), 0);
    ASSERT_EQ(url_set_path(&r, c.path, static_cast<uint32_t>(strlen(c.path))), c.rc);
    if (c.rc != 0) continue;
    EXPECT_STREQ(r.path, c.path);
    EXPECT_EQ(Folder(r), c.folder);
    EXPECT_EQ(Name(r), c.name);
    EXPECT_STREQ(r.extension, c.extension);
    EXPECT_EQ(r.has_query, c.has_query);
  }
  UrlRecord r;
  ASSERT_EQ(Parse("http://a.b/", &r), 0);
  std::string name(503, 'n');
  EXPECT_EQ(url_set_path(&r, ("/" + name).c_str(), 504), -1);
  EXPECT_EQ(url_set_path(&r, ("/" + name.substr(1)).c_str(), 503), 0);
  EXPECT_EQ(url_set_path(&r, "/x", 0), -1);
  std::string long_path(1024, 'p');
  long_path[0] = '/';
  EXPECT_EQ(url_set_path(&r, long_path.c_str(), 1024), -1);
}

TEST(UrlTextTest, Helpers) {
  const char* text = "xx ftp://a.b http://c.d/";
  EXPECT_EQ(url_find_in_text(text, static_cast<uint32_t>(strlen(text))), text + 3);
  EXPECT_NE(url_find_in_text("ftp://a.b", 9), nullptr);
  EXPECT_EQ(url_find_in_text("   ftp://a", 10), nullptr);  // starts past length - 9
  EXPECT_EQ(url_scheme_code("http://a.b", 10), URL_SCHEME_HTTP);
  EXPECT_EQ(url_scheme_code("https://a", 9), URL_SCHEME_HTTPS);
  EXPECT_EQ(url_scheme_code("ftp://a.b", 9), URL_SCHEME_FTP);
  EXPECT_EQ(url_scheme_code("mms://a.b", 9), URL_SCHEME_UNKNOWN);
  EXPECT_EQ(url_scheme_code("http://", 7), URL_SCHEME_UNKNOWN);
  EXPECT_EQ(url_name_has_extension("a.b"), 0);
  EXPECT_EQ(url_name_has_extension(".ab"), -1);
  EXPECT_EQ(url_name_has_extension("ab."), -1);
  EXPECT_EQ(url_name_has_extension("machine"), -1);
  char word[] = "MiXeD.EXE";
  EXPECT_EQ(url_lowercase(word), 9);
  EXPECT_STREQ(word, "mixed.exe");
  char out[16];
  char ext[] = "/A.RMVB";
  EXPECT_EQ(url_find_known_extension(ext, out), 1);
  EXPECT_STREQ(out, ".rmvb");
  char plain[] = "/a.txt";
  EXPECT_EQ(url_find_known_extension(plain, out), 0);
}

TEST(UrlRecordTest, CopyRebasesPointers) {
  UrlRecord a;
  ASSERT_EQ(Parse("http://a.b/x/y.zip", &a), 0);
  UrlRecord b;
  url_record_copy(&b, &a);
  EXPECT_EQ(b.folder, b.path);
  EXPECT_EQ(b.name, b.path + 3);
  EXPECT_EQ(Name(b), "y.zip");
}

}  // namespace
