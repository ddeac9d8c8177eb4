// The JSON text of every answer the store gives the host itself.
//
// Values are built with UTF-8 strings (JsonText converts a store text from
// the ANSI code page) and written by WriteLocalAnswer on one line, object
// members in ascending byte order of their names, non-ASCII text as raw
// UTF-8, followed by one line feed. For a store text that GBK can hold this
// is the same text as writing the ANSI answer and converting it whole.
#ifndef ZELANI_STORE_LOCAL_ANSWER_H_
#define ZELANI_STORE_LOCAL_ANSWER_H_

#include <json/json.h>

#include <string>

// A store text (ANSI, read up to its first NUL) as a JSON string in UTF-8.
Json::Value JsonText(const std::string& ansi);

// The same for answers of many entries, which the writer turns into text
// before the records can change: a text that is its own UTF-8 is referred
// to rather than copied, so the value must not outlive `ansi`.
Json::Value JsonTextRef(const std::string& ansi);

// A UTF-8 text without NUL bytes (a record's cached UTF-8 form), referred to
// rather than copied; the value must not outlive `utf8`.
inline Json::Value JsonUtf8Ref(const std::string& utf8) {
  return Json::Value(Json::StaticString(utf8.c_str()));
}

// A flag written as the number 0 or 1, as several answers have always
// written them.
inline Json::Value JsonFlag(bool value) { return Json::Value(value ? 1 : 0); }

// "state" true, "code" 0, "message" "": the head of most local answers.
Json::Value LocalAnswerHead();

// The local-answer wrapper: the head with `data` as "data".
Json::Value LocalAnswer(Json::Value data);

std::string WriteLocalAnswer(const Json::Value& answer);

#endif  // ZELANI_STORE_LOCAL_ANSWER_H_
