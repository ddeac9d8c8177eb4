// The four exports of libzelani.so, from host processes of their own
// (host_child.cc) against the test message server, and the library's
// dynamic symbol table.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/peer/test_server.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that the
// child inherits the environment.
extern char** environ;

namespace {

// Binary mode keeps the "\r\n" line ends that the tests search for. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Gives each test a temporary directory with its own copy of the host program. The configuration,
// the log and the captured standard error lie beside that copy, so one test does not see the files
// of another. Config has to run before Run, since the child reads the server's address from
// cfg.ini.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array. The
    // slash appended below lets file names be joined on directly.
    char tmpl[] = "/tmp/zl_host_XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
    ASSERT_EQ(std::system(("cp '" HOST_CHILD "' '" + dir_ + "host_child'").c_str()), 0);
    ASSERT_EQ(server_.Start(), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void Config(const std::string& host, int port) {
    std::ofstream(dir_ + "cfg.ini") << "[Server]\nhost=" << host << "\nport=" << port << "\n";
  }

  // Runs one scenario; its exit status, with its standard error in *err.
  int Run(const std::string& scenario, std::string* err) {
    std::string program = dir_ + "host_child";
    std::string port = std::to_string(server_.port());
    std::string err_path = dir_ + "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the child goes to a file that is truncated for each run, so *err holds the
    // output of that run alone.
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv takes pointers to writable characters, so the strings are named locals that stay alive
    // until the spawn has returned.
    char* argv[] = {&program[0], const_cast<char*>(scenario.c_str()), &port[0], nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polling with WNOHANG keeps control here, so a child that hangs can be ended after 120
    // seconds instead of blocking the whole test run.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // Collects the killed child, so that no zombie remains and status is filled for the return
        // value.
        waitpid(pid, &status, 0);
        ADD_FAILURE() << scenario << " did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *err = ReadFile(err_path);
    // A death by signal maps to 128 plus its number, as in a shell: SIGKILL is 9 and gives 137.
    // Scenarios expect 0, so a crash cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Log() const { return ReadFile(dir_ + "OrvoChat.log"); }

  std::string dir_;
  zl_peer::TestServer server_;
};

TEST_F(ExportsTest, InvalidArgumentsAreLoggedAndStartNothing) {
  Config("127.0.0.1", server_.port());
  std::string err;
  EXPECT_EQ(Run("invalid", &err), 0) << err;
  EXPECT_EQ(err, "");
  std::string log = Log();
  EXPECT_EQ(Count(log, "] SetZelaniInfo invalid param!\r\n"), 4u) << log;
  EXPECT_EQ(Count(log, "] JsonCall invalid param!\r\n"), 3u) << log;
  // The credential is masked in the call's log line, and sent unchanged.
  EXPECT_EQ(Count(log, "] [JsonCall]call_type:signin,call_param:{\"cookie\":\"***\"}\r\n"), 1u) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
  // The one request is the valid sign-in, so the rejected calls sent nothing. The ASSERT also
  // guards the index on the next line.
  ASSERT_EQ(server_.Requests().size(), 1u);
  // A tag byte and a length byte precede the six letters, eight bytes in all.
  EXPECT_EQ(server_.Requests()[0].request.data(), std::string("\x0a\x06secret", 8));
}

TEST_F(ExportsTest, SignsInAndEndsCleanly) {
  Config("127.0.0.1", server_.port());
  std::string err;
  EXPECT_EQ(Run("signin", &err), 0) << err;
  // A sanitizer report, leaks included, would be on standard error.
  EXPECT_EQ(err, "");
  EXPECT_NE(Log().find("] [signin]:state[true],code[0],message[]\r\n"), std::string::npos);
  std::vector<zl_peer::Received> requests = server_.Requests();
  ASSERT_GE(requests.size(), 2u);
  // One accepted connection for at least two requests shows that the later ones reuse the
  // connection of the sign-in.
  EXPECT_EQ(server_.accepted(), 1);
  for (const zl_peer::Received& r : requests) EXPECT_EQ(r.header.route_id, 10001u);
}

TEST_F(ExportsTest, APushedNoticeReachesTheHandMadeHost) {
  Config("127.0.0.1", server_.port());
  // Key 0 is the sign-in, so the push travels with its answer. The handler has to be in place
  // before Run, and whether the host received the notice is told by the child's exit status.
  server_.SetHandler(0, [](const zl_peer::Received&) {
    zl_peer::Reply reply = zl_peer::Reply::Answer(true);
    reply.pushes.emplace_back(0x0300010a, "");  // someone is typing
    return reply;
  });
  std::string err;
  EXPECT_EQ(Run("push", &err), 0) << err;
  EXPECT_EQ(err, "");
}

TEST_F(ExportsTest, AFailedFirstConnectionIsNeverRetried) {
  // A name of 300 characters exceeds the DNS limit, so it cannot resolve and the attempt fails
  // before reaching the test server. A retry with the same name would not reach it either, so the
  // scenario's exit status has to tell whether one was made.
  Config(std::string(300, 'h'), server_.port());
  std::string err;
  EXPECT_EQ(Run("no_retry", &err), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(server_.accepted(), 0);
}

TEST_F(ExportsTest, CallsBeforeTheHostObjectAnswerNobody) {
  Config("127.0.0.1", server_.port());
  std::string err;
  EXPECT_EQ(Run("early", &err), 0) << err;
  EXPECT_EQ(err, "");
}

TEST_F(ExportsTest, NoSecretReachesTheLogOrStandardError) {
  Config("127.0.0.1", server_.port());
  std::string err;
  EXPECT_EQ(Run("masking", &err), 0) << err;
  std::string log = Log();
  // Each parameter that does not convert is shown in the box, on both.
  EXPECT_EQ(Count(err, "cmd["), 7u) << err;
  EXPECT_EQ(Count(log, "] cmd["), 7u) << log;
  EXPECT_EQ(Count(log, ",call_param:{\"cookie\":\"***\"}\r\n"), 4u) << log;
  EXPECT_EQ(err.find("pw1"), std::string::npos) << err;
  EXPECT_EQ(log.find("pw1"), std::string::npos) << log;
  // Only the well-formed sign-in goes, unchanged.
  size_t signins = 0;
  for (const zl_peer::Received& r : server_.Requests()) {
    // Requests other than the sign-in are skipped, since more than one kind may arrive.
    if (r.request.cmd_key() != 0) continue;
    ++signins;
    EXPECT_EQ(r.request.data(), std::string("\x0a\x03pw1", 5));
  }
  EXPECT_EQ(signins, 1u);
}

TEST(ExportedSymbolsTest, TheFourExportsAndNothingElse) {
  FILE* nm = popen("nm -D --defined-only '" LIBZELANI "'", "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (fgets(line, sizeof(line), nm) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A line of nm output has three fields: address, type and name. A line with fewer is ignored.
    if (fields >> address >> type >> name) names.insert(name);
  }
  EXPECT_EQ(pclose(nm), 0);
  // The sets are compared for equality, so a missing export fails just like an additional one.
  EXPECT_EQ(names, (std::set<std::string>{"HandlePbMsg", "JsonCall", "PrepareData", "SetZelaniInfo"}));
}

}  // namespace
