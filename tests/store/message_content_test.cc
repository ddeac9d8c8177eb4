#include "store/message_content.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/text.h"

namespace {

// A segment written as "kind:text" for text, "3:pc,sh,width" for pictures.
std::string Describe(const ContentSegment& s) {
  if (auto* text = std::get_if<std::string>(&s.payload)) return "1:" + *text;
  if (auto* pic = std::get_if<PictureRecord>(&s.payload)) {
    return "3:" + pic->pc + "," + pic->sh + "," + std::to_string(pic->width);
  }
  return std::to_string(s.kind());
}

std::vector<std::string> Segments(const std::string& text) {
  ChatMessageRecord record;
  ParseMessageMarkup(text, record);
  std::vector<std::string> out;
  for (const auto& s : record.segments) out.push_back(Describe(s));
  return out;
}

using V = std::vector<std::string>;

TEST(MessageMarkup, SegmentsOfTexts) {
  const struct {
    const char* text;
    V segments;
  } cases[] = {
      {"hi {/:source pc=P sh=S} bye", {"1:hi ", "3:P,S,0", "1: bye"}},
      {"{/:source pc=P sh=S}", {"3:P,S,0"}},
      {"", {}},
      {"plain", {"1:plain"}},
      // Refused tokens stay in the text whole.
      {"a{/:source pc=P}b", {"1:a{/:source pc=P}b"}},          // one key=value piece
      {"a{/:sourc pc=P sh=S}b", {"1:a{/:sourc pc=P sh=S}b"}},  // first piece not "source"
      {"a{/:source  pc=P sh=S}", {"1:a{/:source  pc=P sh=S}"}},  // empty piece
      {"a{/:source pc=P sh=S", {"1:a{/:source pc=P sh=S"}},    // no closing brace
      {"a{/:}b", {"1:a{/:}b"}},                                // empty token
      {"{/:source pc=P sh=S }", {"1:{/:source pc=P sh=S }"}},  // trailing blank
      // A refused opener does not hide a token that follows it.
      {"{/:x{/:source pc=P sh=S}", {"1:{/:x", "3:P,S,0"}},
      {"{/:source pc=A sh=B}{/:source pc=C sh=D}", {"3:A,B,0", "3:C,D,0"}},
      {"{/:source width=abc sh=S}", {"3:,S,0"}},
      {"{/:source width=12px height=7 pc=1}", {"3:1,,12"}},
      // Openers whose tokens end at the same brace are each read on their own.
      {"{/:source x {/:source pc=P sh=S}", {"1:{/:source x ", "3:P,S,0"}},
      {"{/:source pc=P {/:source pc=Q sh=S}", {"1:{/:source pc=P ", "3:Q,S,0"}},
      {"{/:source pc=P {/:source sh=S}", {"1:{/:source pc=P {/:source sh=S}"}},
      {"{/:source pc=P {/:x=2 sh=S}", {"3:P,S,0"}},
      {"{/:source pc=P}{/:source  {/:source pc=Q sh=S} {/:}",
       {"1:{/:source pc=P}{/:source  ", "3:Q,S,0", "1: {/:}"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Segments(c.text), c.segments) << c.text;
}

TEST(MessageMarkup, ManyOpenersStayLinear) {
  // A chat of a megabyte of openers, without a brace or with one at the
  // end: each opener reading to the end took minutes.
  std::string openers;
  while (openers.size() < 1000000) openers += "{/:source a=1 {/:";
  for (const std::string& text : {openers, openers + "}", openers + " b}"}) {
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Segments(text), V({"1:" + text}));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  }
}

TEST(MessageMarkup, PictureTokenFields) {
  PictureRecord p;
  ASSERT_TRUE(ParsePictureToken(
      "source pc=a=b sh=s type=t pic_src=1 pic_middle=2 pic_thumb=3 gif_thumb=4 gif_middle=5 "
      "width=640 height=480 other=x sh=last",
      p));
  EXPECT_EQ(p.pc, "a=b");  // everything after the first "="
  EXPECT_EQ(p.sh, "last");  // a key given twice: the last value wins
  EXPECT_EQ(p.type, "t");
  EXPECT_EQ(p.pic_src, "1");
  EXPECT_EQ(p.pic_middle, "2");
  EXPECT_EQ(p.pic_thumb, "3");
  EXPECT_EQ(p.gif_thumb, "4");
  EXPECT_EQ(p.gif_middle, "5");
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);

  // A failing piece leaves what was read before it.
  PictureRecord partial;
  EXPECT_FALSE(ParsePictureToken("source pc=a nokey sh=b", partial));
  EXPECT_EQ(partial.pc, "a");
  EXPECT_EQ(partial.sh, "");
  EXPECT_FALSE(ParsePictureToken("", partial));
  EXPECT_FALSE(ParsePictureToken("source", partial));
}

TEST(MessageMarkup, EmoticonTableIsEmpty) {
  EXPECT_EQ(EmoticonTable::Instance().FindByName("smile"), nullptr);
  EXPECT_EQ(EmoticonTable::Instance().FindByName(""), nullptr);
}

TEST(MessageMarkup, PreviewInGbk) {
  ChatMessageRecord r;
  ParseMessageMarkup("look {/:source pc=P sh=S}!", r);
  ContentSegment voice;
  voice.payload = VoiceRecord();
  r.segments.push_back(voice);
  ContentSegment file, card, notice, emoticon;
  file.payload = AttachmentRecord();
  card.payload = CardRecord();
  notice.payload = BodyNoticeRecord();
  emoticon.payload = EmoticonRef();
  r.segments.push_back(file);
  r.segments.push_back(card);
  r.segments.push_back(notice);
  r.segments.push_back(emoticon);
  r.segments.push_back(ContentSegment());  // kind 0 adds nothing
  EXPECT_EQ(AnsiToUtf8(MessagePreviewText(r)), "look [图片]![语音][文件][名片][通知]");
  EXPECT_EQ(MessagePreviewText(ChatMessageRecord()), "");
}

}  // namespace
