/*
 * Builds jsoncpp values from store texts and writes them as one-line answers. A text is tested by
 * IsPlainAscii first: plain text goes in as it is, the rest through AnsiToUtf8.
 */
#include "store/local_answer.h"

#include <memory>
#include <sstream>

#include "base/text.h"

namespace {

// Plain ASCII up to the end is its own UTF-8, and most store texts (ids,
// addresses, Latin names) are; the conversion is for the rest.
bool IsPlainAscii(const std::string& text) {
  for (char c : text) {
    // A NUL also sends the text to the conversion, because a store text counts only up to its
    // first NUL.
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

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
