/*
 * Copies round table records field by field into JSON trees and writes them out as text. Both
 * answers rely on jsoncpp turning a null value into an object or array on first use, so a part
 * without entries stays absent or null instead of becoming an empty array.
 */
#include "store/roundtable_answers.h"

#include "base/text.h"
#include "store/local_answer.h"

std::string RoundtableInfoToJson(const RoundtableRecord& record) {
  Json::Value d(Json::objectValue);
  d["tid"] = JsonText(record.tid);
  d["show_id"] = record.show_id;
  // The plain name, not the display name: a round table without a name gives an empty text, with
  // no fallback to show_id.
  d["name"] = record.NameUtf8();
  d["face_l"] = JsonText(record.face_l);
  d["create_time"] = record.create_time;
  d["creater"] = record.creater;
  d["member_limit"] = record.member_limit;
  d["show_nick_name"] = JsonFlag(record.show_nick_name);
  d["voice"] = JsonFlag(record.voice);
  for (const auto& member : record.members_info) {
    Json::Value m(Json::objectValue);
    m["user_id"] = member->user_id;
    m["nick_name"] = JsonText(member->nick_name);
    m["is_creater"] = JsonFlag(member->is_creater);
    d["members_info"].append(std::move(m));
  }
  return WriteLocalAnswer(LocalAnswer(std::move(d)));
}

std::string RoundtableListToJson(const RoundtableList& list) {
  Json::Value answer = LocalAnswerHead();
  answer["q_sign"] = "q_sign";
  answer["stime"] = 0;
  Json::Value& data = answer["data"];  // null until the first round table
  for (const auto& record : list.records) {
    if (!record) continue;
    Json::Value r(Json::objectValue);
    r["tid"] = JsonText(record->tid);
    r["show_id"] = IntToDecimal(record->show_id);
    r["name"] = record->NameUtf8();
    r["face_l"] = JsonText(record->face_l);
    r["create_time"] = record->create_time;
    r["creater"] = IntToDecimal(record->creater);
    r["member_limit"] = record->member_limit;
    r["show_nick_name"] = JsonFlag(record->show_nick_name);
    r["voice"] = JsonFlag(record->voice);
    // The first pass turns the null outer "data" into an object and its inner "data" into an
    // array.
    data["data"].append(std::move(r));
  }
  return WriteLocalAnswer(answer);
}
