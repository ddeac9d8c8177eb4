// What the result and local-query fuzz targets run on: per input a fresh
// store and a client over it with no session and no log file, loaded with
// the test world's first download (the seeds of result_frame_fuzz named
// "download_*", answered in name order through the result road as the host
// hands them back), and the checking host (fuzz_host.h).
#ifndef ZELANI_TESTS_CORE_RESULT_FUZZ_BENCH_H_
#define ZELANI_TESTS_CORE_RESULT_FUZZ_BENCH_H_

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "core/client.h"
#include "core/command_sender.h"
#include "core/command_table.h"
#include "core/commands.h"
#include "core/logger.h"
#include "net/net_errors.h"
#include "store/local_store.h"
#include "tests/core/fuzz_host.h"
#include "tests/core/result_fuzz_input.h"

struct ResultFuzzBench {
  static constexpr int32_t kOwnId = 10001;  // the test world's user
  static constexpr const char* kCallback = "result";

  ResultFuzzBench() : log("/nonexistent-zl-fuzz-dir/"), client(&store, &log) {
    store.SetAccount(kOwnId, "a", "b", "", 0, "");
    client.SetHost(&host);
    for (const std::string& answer : Download()) {
      Answer(ResultInput::Read(reinterpret_cast<const uint8_t*>(answer.data()), answer.size()));
    }
    size_t friends = 0;
    for (const auto& group : store.friend_groups.groups()) friends += group->members().size();
    static const bool loaded = store.friend_groups.groups().size() == 3 && friends == 5 &&
                               store.roundtables.records.size() == 2 && store.recent_contacts.contacts().size() == 3 &&
                               !store.own_user.user_name.empty();
    if (!loaded) {
      fprintf(stderr, "the test world's first download did not load the store\n");
      abort();
    }
    host.results.clear();
  }

  // Builds the command of the input's row as its sender does, gives it the
  // input's result as the session would, and hands it back. The host must
  // get exactly the one result the row promises, never as the time-out's
  // "{}" when a frame with anything in it came.
  void Answer(const ResultInput& input) {
    size_t count = 0;
    const CommandRow& row = CommandRows(&count)[input.row % count];
    const bool chain = (input.kind & ResultInput::kChain) != 0;
    const std::string callback = chain ? "" : kCallback;
    const std::string call_type = row.keyword != nullptr ? row.keyword : row.class_name;
    std::string error;
    std::unique_ptr<CZLMsg> command =
        BuildCommand(row, call_type, input.call_param, callback, chain ? 0 : 1, chain ? 0 : 2, &error);
    if (command == nullptr) command = BuildCommand(row, call_type, "{}", callback, 1, 2, &error);

    int event = EVENT_FRAME_RECEIVED;
    std::string body;
    if (input.form() == ResultInput::kTimeout) {
      event = EVENT_COMMAND_TIMEOUT;
    } else if (input.form() == ResultInput::kRaw) {
      body = input.rest;
    } else {
      PB_Protocol_Frame::ResponseProtocolFrame frame;
      if (input.kind & ResultInput::kHasState) frame.set_state((input.kind & ResultInput::kState) != 0);
      if (input.kind & ResultInput::kHasCode) frame.set_code(input.code);
      if (input.kind & ResultInput::kHasMessage) frame.set_message(input.message);
      if (input.kind & ResultInput::kHasData) frame.set_data(input.rest);
      body = frame.SerializeAsString();
    }
    command->OnResult(event, reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));

    host.results.clear();
    client.HandlePbMsg(event, 0, command.get());
    size_t answers = 0;
    for (const auto& result : host.results) {
      if (result.first != kCallback) continue;
      ++answers;
      if (event == EVENT_FRAME_RECEIVED && HasField(command->response_frame) && result.second == "{}") {
        fprintf(stderr, "the result of %s reached the host as \"{}\"\n", call_type.c_str());
        abort();
      }
    }
    if (answers != (!chain && row.result_json ? 1u : 0u)) {
      fprintf(stderr, "the result of %s reached the host %zu times\n", call_type.c_str(), answers);
      abort();
    }
  }

  // A field of the schema is set (unknown fields are not written out).
  static bool HasField(const google::protobuf::Message& msg) {
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    msg.GetReflection()->ListFields(msg, &fields);
    return !fields.empty();
  }

  // A local query; its answer is checked by the host.
  void Ask(const std::string& keyword, const std::string& call_param) {
    client.Dispatch(keyword, call_param, "local", 3, 4);
  }

  // The answers of the first download, read once.
  static const std::vector<std::string>& Download() {
    static const std::vector<std::string> answers = [] {
      const std::string dir = std::string(ZL_FUZZ_SEEDS) + "/result_frame_fuzz/";
      std::vector<std::string> names;
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
          if (std::string(entry->d_name).rfind("download_", 0) == 0) names.push_back(entry->d_name);
        }
        closedir(d);
      }
      std::sort(names.begin(), names.end());
      std::vector<std::string> read;
      for (const std::string& name : names) {
        std::ifstream in(dir + name, std::ios::binary);
        read.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      if (read.empty()) {
        fprintf(stderr, "no first download in %s\n", dir.c_str());
        abort();
      }
      return read;
    }();
    return answers;
  }

  LocalStore store;
  Logger log;
  FuzzHost host;
  CZLClient client;
};

#endif  // ZELANI_TESTS_CORE_RESULT_FUZZ_BENCH_H_
