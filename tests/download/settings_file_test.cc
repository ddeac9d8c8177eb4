#include "download/settings_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/download_engine.h"
#include "download/download_errors.h"
#include "net/net_log.h"
#include "tests/net/net_test_util.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The process's resident size in KiB, from /proc.
long ResidentKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Writes each text at its offset into the file, which then ends at `size`
// (sparse where nothing was written).
int WriteAt(const std::string& path, const std::vector<std::pair<off_t, std::string>>& parts,
            off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) return errno;
  int rc = ftruncate(fd, size) == 0 ? 0 : errno;
  for (const auto& part : parts) {
    if (rc == 0 && pwrite(fd, part.second.data(), part.second.size(), part.first) !=
                       static_cast<ssize_t>(part.second.size())) {
      rc = EIO;
    }
  }
  close(fd);
  return rc;
}

// The load reads 327 bytes at a time and a NUL ends the text of its read:
// a line after NUL bytes is read when it starts a read.
off_t PieceStart(off_t near) { return near / 327 * 327; }

// Lines of the layer's log, from the network thread.
std::mutex g_log_mutex;
std::vector<std::string> g_log;
void KeepLine(const char* line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.push_back(line);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

Entries EntriesOf(LinkedList* list) {
  Entries out;
  for (ListNode* n = list_first(list); n != list_end(list); n = n->next) {
    const SettingsEntry* e = static_cast<const SettingsEntry*>(n->data);
    out.emplace_back(e->key, e->value);
  }
  return out;
}

// The network layer runs the settings store's start and stop; each test
// starts it when its file is in place.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zl_settings_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/download.cfg";
  }
  void TearDown() override {
    if (started_) Stop();
    config_set_file_for_test(0, "./download.cfg");
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Start() {
    ASSERT_EQ(net_init(), 0);
    started_ = true;
  }
  void Stop() {
    EXPECT_EQ(net_uninit(), 0);
    started_ = false;
  }
  // Loads a file into a list of its own, on the network thread.
  Entries Load(const std::string& text, int* rc) {
    WriteFile(path_, text);
    LinkedList list;
    Entries entries;
    *rc = RunOnNet([&] {
      int load = config_load(path_.c_str(), &list);
      entries = EntriesOf(&list);
      config_release_entries(&list);
      return load;
    });
    return entries;
  }

  std::string dir_;
  std::string path_;
  bool started_ = false;
};

TEST_F(SettingsFileTest, LineRules) {
  Start();
  const std::string key70(70, 'k');
  const std::string value300(300, 'v');
  std::string text =
      "  a \t=  b \r\n"
      "no equals sign\n"
      "=no key\n"
      "no value=\n"
      "two=equals=signs\n"
      "pad=" +
      std::string(100, 'p') + "\n";
  // A line that lies across the first two reads of 327 bytes.
  const size_t split_at = text.size();
  ASSERT_LT(split_at, 327u);
  const std::string split_value(200, 's');
  ASSERT_GT(split_at + 6 + split_value.size(), 327u);
  text += "split=" + split_value + "\n";
  text += key70 + "=long key\n" + "long value=" + value300 + "\n" +
          "after=long value\n"
          "dup=1\n"
          "dup=2\n";
  text += "last=without line feed";
  int rc = -1;
  Entries entries = Load(text, &rc);
  EXPECT_EQ(rc, 0);
  const Entries expected = {
      {"a", "b"},
      {"", "no key"},
      {"no value", ""},
      {"two", "equals=signs"},
      {"pad", std::string(100, 'p')},
      {"split", split_value},
      {key70.substr(0, 63), "long key"},
      {"long value", value300.substr(0, 259)},
      {"after", "long value"},
      {"dup", "1"},
      {"dup", "2"},
  };
  EXPECT_EQ(entries, expected);
}

TEST_F(SettingsFileTest, NulEndsItsPieceAndLongLinesAreSkipped) {
  Start();
  // The NUL loses the rest of the first 327-byte read.
  std::string text = std::string("a=1\n\0b=2\n", 9);
  text += std::string(327 - text.size(), 'x');
  text += "c=3\n";
  int rc = -1;
  EXPECT_EQ(Load(text, &rc), (Entries{{"a", "1"}, {"c", "3"}}));
  EXPECT_EQ(rc, 0);

  // A line longer than the carry buffer is skipped; the next is read.
  const std::string longest = "k=" + std::string(653, 'v');  // 655 characters
  text = "x=" + std::string(2000, 'y') + "\nnext=1\n" + longest + "\n" +
         "z=" + std::string(654, 'w') + "\nend=2\n";
  Entries entries = Load(text, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(entries, (Entries{{"next", "1"}, {"k", std::string(259, 'v')}, {"end", "2"}}));

  // A missing file is created empty.
  LinkedList list;
  unlink(path_.c_str());
  EXPECT_EQ(RunOnNet([&] { return config_load(path_.c_str(), &list); }), 0);
  EXPECT_EQ(list_size(&list), 0u);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(RunOnNet([&] { return config_load("", &list); }), DL_ERR_SETTINGS_PATH);
}

TEST_F(SettingsFileTest, DisabledStoreTouchesNoFile) {
  WriteFile(path_, "a=1\n");
  Start();
  EXPECT_EQ(RunOnNet([] { return static_cast<int>(list_size(config_entries())); }), 0);
  EXPECT_EQ(RunOnNet([] { return config_save(); }), 0);
  Stop();
  EXPECT_EQ(ReadFile(path_), "a=1\n");
}

TEST_F(SettingsFileTest, SaveAndLoadRoundTrip) {
  WriteFile(path_, " k = 1\nk=2\nno entry\nother=x y\n");
  config_set_file_for_test(1, path_.c_str());
  Start();
  Entries loaded;
  RunOnNet([&] {
    loaded = EntriesOf(config_entries());
    return 0;
  });
  EXPECT_EQ(loaded, (Entries{{"k", "1"}, {"k", "2"}, {"other", "x y"}}));
  Stop();
  EXPECT_EQ(ReadFile(path_), "k=1\nk=2\nother=x y\n");
  // And back in, as saved.
  Start();
  RunOnNet([&] {
    loaded = EntriesOf(config_entries());
    return 0;
  });
  EXPECT_EQ(loaded, (Entries{{"k", "1"}, {"k", "2"}, {"other", "x y"}}));
}

TEST_F(SettingsFileTest, EmptyStoreKeepsTheOldFile) {
  const std::string old = "nothing here\nat all";
  WriteFile(path_, old);
  config_set_file_for_test(1, path_.c_str());
  Start();
  EXPECT_EQ(RunOnNet([] { return config_save(); }), DL_ERR_SETTINGS_EMPTY);
  Stop();
  EXPECT_EQ(ReadFile(path_), old);
}

TEST_F(SettingsFileTest, OnlyARegularFileIsRead) {
  const std::string seed = dir_ + "/seed.cfg";
  const std::string target = dir_ + "/target.cfg";
  WriteFile(seed, "k=v\n");
  std::string big;
  while (big.size() < (4u << 20)) big += "a=1\n";
  std::string held;  // what the store keeps of the big file
  for (int i = 0; i < 128; ++i) held += "a=1\n";
  struct Case {
    const char* name;
    std::function<int()> make;
    int loaded;
    std::string saved;
    bool cut = false;  // the load says that it left the rest unread
  };
  const Case cases[] = {
      {"FIFO", [&] { return mkfifo(path_.c_str(), 0600); }, 0, "k=v\n"},
      {"link to /dev/zero", [&] { return symlink("/dev/zero", path_.c_str()); }, 0, "k=v\n"},
      {"dangling link", [&] { return symlink(target.c_str(), path_.c_str()); }, 0, "k=v\n"},
      {"4 MiB file",
       [&] {
         WriteFile(path_, big);
         return 0;
       },
       128, held},
      // Mostly NUL bytes, so that no count of entries ends the reading:
      // what lies well inside the bound is kept, what lies beyond is not.
      {"sparse 1 GiB file",
       [&] {
         WriteFile(path_, "a=1\n");
         return WriteAt(path_, {{PieceStart(64 << 10), "near=2\n"},
                                {PieceStart(1 << 20), "far=3\n"},
                                {PieceStart((1u << 30) - 16), "last=4\n"}},
                        1u << 30);
       },
       2, "a=1\nnear=2\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(path_.c_str());
    ASSERT_EQ(c.make(), 0);
    config_set_file_for_test(1, path_.c_str());
    long before = ResidentKib();
    // A start that hangs in the load cannot be taken back: the process
    // ends rather than wait for ever.
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> started = result->get_future();
    g_log.clear();
    net_set_log_sink(KeepLine);
    std::thread([result] { result->set_value(net_init()); }).detach();
    if (started.wait_for(std::chrono::milliseconds(kNetDeadlineMs)) != std::future_status::ready) {
      fprintf(stderr, "%s: the start does not return\n", c.name);
      _exit(1);
    }
    ASSERT_EQ(started.get(), 0);
    started_ = true;
    net_set_log_sink(nullptr);
    {
      std::lock_guard<std::mutex> lock(g_log_mutex);
      EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(),
                              [](const std::string& line) {
                                return line.find("the rest is not read") != std::string::npos;
                              }),
                c.cut ? 1 : 0);
    }
    EXPECT_LT(ResidentKib() - before, 64 * 1024);
    EXPECT_EQ(RunOnNet([] { return static_cast<int>(list_size(config_entries())); }), c.loaded);
    // Something for the stop to save.
    if (c.loaded == 0) {
      EXPECT_EQ(RunOnNet([&] { return config_load(seed.c_str(), config_entries()); }), 0);
    }
    EXPECT_FALSE(Exists(target));
    Stop();
    // The save puts a file of its own in the name's place.
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(ReadFile(path_) == c.saved);
    EXPECT_FALSE(Exists(target));
  }
  unlink(seed.c_str());
}

// Another writer keeps putting a file of its own, or a hard link to one,
// at the name whenever the name is free. Every save leaves exactly its own
// lines there, the other writer's file as it was, and nothing beside them.
TEST_F(SettingsFileTest, SaveNeverMergesWithAnotherWriter) {
  const std::string other = dir_ + "/other.cfg";
  const std::string theirs = "theirs=" + std::string(200, 'x') + "\n";
  WriteFile(other, theirs);
  WriteFile(path_, "k=1\n");
  config_set_file_for_test(1, path_.c_str());
  Start();
  std::atomic<bool> done{false};
  std::thread racer([&] {
    for (uint32_t i = 0; !done.load(); ++i) {
      if (i % 2 == 0) {
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) continue;
        EXPECT_EQ(write(fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
        close(fd);
      } else {
        link(other.c_str(), path_.c_str());
      }
    }
  });
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(RunOnNet([] { return config_save(); }), 0);
    std::string saved = ReadFile(path_);
    if (saved != "k=1\n") {
      ADD_FAILURE() << "save " << i << " left: " << saved;
      break;
    }
  }
  done = true;
  racer.join();
  EXPECT_EQ(ReadFile(other), theirs);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"download.cfg", "other.cfg"}));
  unlink(other.c_str());
}

// A probe in a session of its own, which has no controlling terminal,
// starts the layer with a terminal's device node as the settings file: the
// file is not read and the probe still has no terminal.
TEST_F(SettingsFileTest, ATerminalIsNoSettingsFile) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    GTEST_SKIP() << "no pseudo-terminal to be had";
  }
  const std::string node = ptsname(master);
  pid_t probe = fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    // 0: as it should be; 1: the start failed; 2: the node was read;
    // 3: the probe has a terminal; 4: no session of its own.
    if (setsid() < 0) _exit(4);
    config_set_file_for_test(1, node.c_str());
    if (net_init() != 0) _exit(1);
    int entries = RunOnNet([] { return static_cast<int>(list_size(config_entries())); });
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    // Nothing is saved over the node at the stop.
    config_set_file_for_test(0, nullptr);
    net_uninit();
    _exit(tty >= 0 ? 3 : entries != 0 ? 2 : 0);
  }
  int status = 0;
  pid_t ended = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNetDeadlineMs);
  while ((ended = waitpid(probe, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    kill(probe, SIGKILL);
    waitpid(probe, &status, 0);
    ADD_FAILURE() << "the probe does not end";
  }
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The save's new file is named after the path and the tick as 8 hex
// digits, and a name already taken is passed over for the next of 16. The
// names of the next few seconds' ticks are taken beforehand: all of them,
// or all but one in 16.
TEST_F(SettingsFileTest, ASavePassesOverTakenNamesOfItsTick) {
  WriteFile(path_, "k=1\n");
  config_set_file_for_test(1, path_.c_str());
  Start();
  struct Row {
    const char* name;
    uint32_t free_every;  // 0: none free
    bool saves;
  };
  const Row rows[] = {{"every name taken", 0, false}, {"one name in 16 free", 16, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(path_, "old\n");
    uint32_t now = 0;
    sd_time_ms(&now);
    std::vector<std::string> names = {"download.cfg"};
    for (uint32_t i = 0; i < 5000; ++i) {
      const uint32_t stamp = now + i;
      if (row.free_every != 0 && stamp % row.free_every == row.free_every - 1) continue;
      char digits[9];
      snprintf(digits, sizeof(digits), "%08X", stamp);
      names.push_back(std::string("download.cfg.") + digits + ".new");
      WriteFile(dir_ + "/" + names.back(), "taken\n");
    }
    const int rc = RunOnNet([] { return config_save(); });
    EXPECT_EQ(rc == 0, row.saves) << rc;
    EXPECT_EQ(ReadFile(path_), row.saves ? "k=1\n" : "old\n");
    // The taken names stay as they were, and the save leaves nothing beside.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(dir_), names);
    for (const std::string& name : names) {
      if (name != "download.cfg") {
        EXPECT_EQ(ReadFile(dir_ + "/" + name), "taken\n") << name;
        unlink((dir_ + "/" + name).c_str());
      }
    }
  }
}

// The save names its new file 13 bytes longer than the path, and the file
// layer takes no path of 1,015 bytes or more: a path that loads must leave
// that room, so that whatever loads is saved again.
TEST_F(SettingsFileTest, APathLoadsOnlyWhereItsSaveFits) {
  struct Row {
    size_t length;
    bool loads;
  };
  const Row rows[] = {{1001, true}, {1002, false}, {1014, false}, {1015, false}};
  // Folders of 200 bytes bring the path near its length; the file's own
  // name, which the save's name extends, stays well inside a name's bound.
  const std::string deep = dir_ + "/deep";
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  std::string folder = deep;
  while (folder.size() + 1 + 200 + 1 + 100 <= rows[0].length) {
    folder += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  for (const Row& row : rows) {
    const std::string path = folder + "/" + std::string(row.length - folder.size() - 1, 'f');
    ASSERT_EQ(path.size(), row.length);
    SCOPED_TRACE(row.length);
    WriteFile(path, " k = v \nnot an entry\n");
    config_set_file_for_test(1, path.c_str());
    Start();
    Entries loaded;
    RunOnNet([&] {
      loaded = EntriesOf(config_entries());
      return 0;
    });
    EXPECT_EQ(loaded, row.loads ? Entries({{"k", "v"}}) : Entries());
    EXPECT_EQ(RunOnNet([] { return config_save(); }), row.loads ? 0 : DL_ERR_SETTINGS_EMPTY);
    Stop();
    // Saved as the entries are, or left as it was; nothing beside it.
    EXPECT_EQ(ReadFile(path), row.loads ? "k=v\n" : " k = v \nnot an entry\n");
    EXPECT_EQ(Names(folder), std::vector<std::string>{path.substr(folder.size() + 1)});
    unlink(path.c_str());
  }
  std::filesystem::remove_all(deep);
}

TEST_F(SettingsFileTest, UninitReleasesTheStoreWhenTheSaveFails) {
  WriteFile(path_, "a=1\n");
  config_set_file_for_test(1, path_.c_str());
  Start();
  // The folder is gone, so the file can be neither deleted nor created.
  config_set_file_for_test(1, (dir_ + "/gone/download.cfg").c_str());
  EXPECT_NE(RunOnNet([] { return config_save(); }), 0);
  EXPECT_NE(RunOnNet([] { return config_uninit(); }), 0);
  // Released: a new start makes the store afresh.
  config_set_file_for_test(0, nullptr);
  EXPECT_EQ(RunOnNet([] { return config_init(); }), 0);
  EXPECT_EQ(RunOnNet([] { return static_cast<int>(list_size(config_entries())); }), 0);
}

}  // namespace
