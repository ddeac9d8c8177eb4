#include "store/local_answer.h"

#include <memory>
#include <sstream>

#include "base/text.h"

namespace {

Json::StreamWriter* AnswerWriter() {
  thread_local std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["emitUTF8"] = true;
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  return writer.get();
}

}  // namespace

Json::Value JsonText(const std::string& ansi) {
  return Json::Value(IsPlainAscii(ansi) ? ansi : AnsiToUtf8(ansi));
}

Json::Value JsonTextRef(const std::string& ansi) {
  // A converted text is a temporary, so the value has to copy it; only `ansi` itself can be
  // referred to.
  return IsPlainAscii(ansi) ? JsonUtf8Ref(ansi) : Json::Value(AnsiToUtf8(ansi));
}

Json::Value LocalAnswerHead() {
  Json::Value answer(Json::objectValue);
  answer["state"] = true;
  answer["code"] = 0;
  answer["message"] = "";
  return answer;
}

Json::Value LocalAnswer(Json::Value data) {
  Json::Value answer = LocalAnswerHead();
  answer["data"] = std::move(data);
  return answer;
}

std::string WriteLocalAnswer(const Json::Value& answer) {
  std::ostringstream out;
  AnswerWriter()->write(answer, &out);
  out << '\n';
  return out.str();
}
