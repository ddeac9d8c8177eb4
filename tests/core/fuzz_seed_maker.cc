// Writes the seeds of result_frame_fuzz and local_query_fuzz from the test
// world's real answers: a client of its own, with the real session, signs
// in to the in-process test message server serving the world, runs the
// first download and sends a round of commands; every result the host
// hands back becomes a seed, every pushed notice a seed of
// notice_frame_fuzz. The first download's results are named "download_*":
// the fuzz bench replays them to load its store.
//
//   core_fuzz_seed_maker tests/core/fuzz_seeds tests/peer/worlds/demo.json
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/client.h"
#include "core/command_sender.h"
#include "core/command_table.h"
#include "core/commands.h"
#include "core/incoming_message.h"
#include "core/logger.h"
#include "json_bridge/json_bridge.h"
#include "store/local_store.h"
#include "tests/core/local_query_keywords.h"
#include "tests/core/recording_host.h"
#include "tests/core/result_fuzz_input.h"
#include "tests/peer/test_server.h"
#include "tests/peer/world.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
}

// A result as the fuzz input that gives it again: the command's row, its
// request as `call_param`, and the frame's fields.
ResultInput InputOf(CZLMsg& command) {
  ResultInput input;
  size_t count = 0;
  const CommandRow* rows = CommandRows(&count);
  const CommandRow* row = FindCommandByKey(command.request_frame.cmd_key());
  input.row = static_cast<uint8_t>(row - rows);
  if (command.callback.empty()) input.kind |= ResultInput::kChain;
  if (google::protobuf::Message* request = command.typed_request()) input.call_param = MessageToJson(*request);
  const PB_Protocol_Frame::ResponseProtocolFrame& frame = command.response_frame;
  if (frame.has_state()) input.kind |= ResultInput::kHasState | (frame.state() ? ResultInput::kState : 0);
  if (frame.has_code()) input.kind |= ResultInput::kHasCode;
  input.code = frame.code();
  if (frame.has_message()) input.kind |= ResultInput::kHasMessage;
  input.message = frame.message();
  if (frame.has_data()) input.kind |= ResultInput::kHasData;
  input.rest = frame.data();
  return input;
}

class SeedMaker {
 public:
  SeedMaker(const std::string& out, CZLClient* client, RecordingHost* host)
      : out_(out), client_(client), host_(host) {}

  // Hands back every event until none comes for a while; each result and
  // notice is written under `prefix`.
  void HandBackAll(const std::string& prefix) {
    HostCall event;
    while (host_->WaitForEvent(next_, &event, 1500)) {
      ++next_;
      char number[16];
      snprintf(number, sizeof number, "%02d", ++written_);
      if (event.b == NOTICE_OBJECT_ID) {
        auto* notice = static_cast<ZL_IncomingMessage*>(event.object);
        WriteFile(out_ + "/notice_frame_fuzz/demo_push_" + std::string(number), notice->frame.SerializeAsString());
      } else if (event.a == 0) {
        auto* command = static_cast<CZLMsg*>(event.object);
        const CommandRow* row = FindCommandByKey(command->request_frame.cmd_key());
        const std::string name = row->keyword != nullptr ? row->keyword : row->class_name;
        WriteFile(out_ + "/result_frame_fuzz/" + prefix + number + "_" + name, InputOf(*command).Write());
      }
      client_->HandlePbMsg(event.a, event.b, event.object);
    }
  }

 private:
  std::string out_;
  CZLClient* client_;
  RecordingHost* host_;
  size_t next_ = 1;
  int written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s SEED_DIR WORLD\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  zl_peer::World world;
  std::string error;
  if (!zl_peer::LoadWorld(argv[2], &world, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  zl_peer::TestServer server;
  zl_peer::InstallWorld(world, &server);
  if (server.Start() != 0) return 1;

  char tmpl[] = "/tmp/zl_seeds_XXXXXX";
  Logger log(std::string(mkdtemp(tmpl)) + "/");
  LocalStore store;
  store.SetAccount(world.user_id, "a", "b", "", 0, "");
  RecordingHost host;
  {
    CZLClient client(&store, &log);
    client.SetHost(&host);
    if (client.Connect("127.0.0.1", server.port()) != 0) return 1;
    SeedMaker maker(out, &client, &host);

    client.PrepareData();
    client.Dispatch("signin", "{\"cookie\":\"" + world.cookie + "\"}", "signin", 0, 0);
    maker.HandBackAll("download_");

    // The other commands the world answers, sent also where the store
    // could answer, and a few that get the plain answer.
    const std::pair<const char*, const char*> commands[] = {
        {"sendmsg", R"({"to_id":"10002","body":{"b":"周六见"}})"},
        {"sendmsg", R"({"to_id":"T500001","body":{"b":"出发了"}})"},
        {"list_history", R"({"type":1,"to_id":"10002","start":0,"limit":20})"},
        {"get_status", R"({})"},
        {"get_status", R"({"to_id":["10002","10004"]})"},
        {"get_friend", R"({"friend_id":10003})"},
        {"get_friend", R"({"friend_id":99999})"},
        {"get_user_info", R"({"user_id":20001})"},
        {"get_user_info", R"({"user_id":99999})"},
        {"roundtable_info", R"({"tid":"T500002"})"},
        {"typing", R"({"tid":"10002","state":1})"},
        {"set_read", R"({"to_id":"10002"})"},
        {"search_user", R"({"query_condition":"林","start":0})"},
    };
    for (const auto& c : commands) {
      SendCommand(client, *FindCommandByKeyword(c.first), c.first, c.second, "cb", 0, 0);
    }
    maker.HandBackAll("answer_");
  }

  const std::pair<const char*, const char*> queries[] = {
      {"list_history", R"({"to_id":"10002","limit":20})"},
      {"list_history", R"({"to_id":"10002","start":1766989000001,"limit":1})"},
      {"list_history", R"({"to_id":"T500001","start":0,"limit":-1})"},
      {"united_contact_list", R"({})"},
      {"roundtable_list", R"({})"},
      {"roundtable_info", R"({"tid":"T500001"})"},
      {"get_friend", R"({"friend_id":10002})"},
      {"group_list", R"({})"},
      {"friend_list", R"({})"},
      {"friend_list", R"({"group_id":1,"start":0,"limit":1})"},
      {"friend_list", R"({"keyword":"王","group_id":2})"},
      {"friend_list", R"({"keyword":"lin","start":1,"limit":10})"},
      {"get_user_info", R"({"user_id":10001})"},
      {"get_self_user_info", R"({})"},
      {"search_local_by_keyword", R"({"keyword":"林"})"},
      {"search_local_by_keyword", R"({"keyword":"zhou"})"},
      {"search_local_by_keyword", R"({"keyword":"1000"})"},
  };
  int n = 0;
  for (const auto& q : queries) {
    size_t k = 0;
    while (std::string(kLocalQueryKeywords[k]) != q.first) ++k;
    WriteFile(out + "/local_query_fuzz/" + q.first + "_" + std::to_string(++n),
              std::string(1, static_cast<char>(k)) + q.second);
  }
  return 0;
}
