/*
 * Converts protobuf message bodies into chat records and checks both results: a list of typed
 * segments and a JSON copy of the body. Markup in the text is split first; notices, files, cards
 * and voices follow in that fixed order, whatever order the fields were set in. Strings go in as
 * UTF-8 and are held in the ANSI code page, so the checks convert them back before comparing
 * Chinese text.
 */
#include "store/message_body.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "msg/msg_base.pb.h"

namespace {

TEST(MessageBody, SegmentOrder) {
  msg::base::MessageBody body;
  // Set in another order than the segments come out.
  auto* voice = body.add_vo();
  voice->set_id("v1");
  voice->set_si(3);
  voice->set_du("12");
  voice->set_l(2);
  auto* card = body.mutable_card();
  card->set_t(4);
  card->set_title("名片");
  card->set_url("u");
  auto* file = body.add_a();
  file->set_pick_code("pc");
  file->set_n("报告.doc");
  file->set_folder(1);
  file->set_r(0);
  // Any nonzero number makes the flag true, so 5 counts like 1, while the 0 of the first file
  // gives false.
  body.add_a()->set_r(5);
  auto* notice = body.add_n();
  notice->set_t("at");
  notice->set_name("张三");
  notice->set_op(2);
  notice->add_id(7);
  notice->add_id(8);
  body.add_c()->set_title("old card");  // kept in the JSON only
  // Yields no segment: the expected kinds below have no entry for it.
  body.mutable_smiley()->set_code("s");
  // This one text gives two of the seven segments, "hi " and the picture.
  body.set_b("hi {/:source pc=P sh=S}");

  ChatMessageRecord record;
  MessageBodyToRecord(record, body);
  std::vector<int32_t> kinds;
  for (const auto& s : record.segments) kinds.push_back(s.kind());
  EXPECT_EQ(kinds, std::vector<int32_t>({kSegmentText, kSegmentPicture, kSegmentNotice,
                                         kSegmentFile, kSegmentFile, kSegmentCard,
                                         kSegmentVoice}));

  // The fixed indexes rely on the order checked above; std::get throws if the segment holds
  // another type.
  const auto& n = std::get<BodyNoticeRecord>(record.segments[2].payload);
  EXPECT_EQ(n.t, "at");
  EXPECT_EQ(AnsiToUtf8(n.name), "张三");
  EXPECT_EQ(n.op, 2);
  EXPECT_EQ(n.id, std::vector<int32_t>({7, 8}));
  const auto& f1 = std::get<AttachmentRecord>(record.segments[3].payload);
  EXPECT_EQ(f1.pick_code, "pc");
  EXPECT_EQ(AnsiToUtf8(f1.n), "报告.doc");
  EXPECT_EQ(f1.folder, 1);
  EXPECT_FALSE(f1.r);
  EXPECT_TRUE(std::get<AttachmentRecord>(record.segments[4].payload).r);
  const auto& c = std::get<CardRecord>(record.segments[5].payload);
  EXPECT_EQ(c.t, 4);
  EXPECT_EQ(AnsiToUtf8(c.title), "名片");
  const auto& v = std::get<VoiceRecord>(record.segments[6].payload);
  EXPECT_EQ(v.id, "v1");
  EXPECT_EQ(v.si, 3);
  EXPECT_EQ(v.du, "12");
  EXPECT_TRUE(v.l);

  EXPECT_EQ(AnsiToUtf8(MessagePreviewText(record)), "hi [图片][通知][文件][文件][名片][语音]");
  EXPECT_NE(record.body.find("old card"), std::string::npos);
}

TEST(MessageBody, BodyJsonInAnsi) {
  msg::base::MessageBody body;
  body.set_b("你好");
  body.add_vo()->set_si(2);
  ChatMessageRecord record;
  MessageBodyToRecord(record, body);
  // Only fields that were set appear, and a repeated field is written as an array even with one
  // element.
  EXPECT_EQ(AnsiToUtf8(record.body), "{\"b\":\"你好\",\"vo\":[{\"si\":2}]}");

  // A text the JSON writer refuses leaves the JSON empty; the segments stay.
  body.set_b("ok \xff");
  ChatMessageRecord bad;
  MessageBodyToRecord(bad, body);
  EXPECT_EQ(bad.body, "");
  // The byte 0xff cannot occur in UTF-8. Text and voice still come through, because the segments
  // do not depend on the JSON.
  ASSERT_EQ(bad.segments.size(), 2u);
  EXPECT_EQ(bad.segments[0].kind(), kSegmentText);
  EXPECT_EQ(MessageBodyJson(body), "");
}

TEST(MessageBody, EmptyBodies) {
  ChatMessageRecord record;
  MessageBodyToRecord(record, msg::base::MessageBody());
  EXPECT_TRUE(record.segments.empty());

  // A text that is set but empty counts the same as no text.
  msg::base::MessageBody empty_text;
  empty_text.set_b("");
  MessageBodyToRecord(record, empty_text);
  EXPECT_TRUE(record.segments.empty());
}

}  // namespace
