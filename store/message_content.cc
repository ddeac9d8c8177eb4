#include "store/message_content.h"

#include "base/text.h"

namespace {

constexpr char kTokenOpener[] = "{/:";
constexpr size_t kTokenOpenerSize = sizeof(kTokenOpener) - 1;

void FlushText(std::string& pending, ChatMessageRecord& record) {
  if (pending.empty()) return;
  ContentSegment segment;
  segment.payload = pending;
  record.segments.push_back(std::move(segment));
  pending.clear();
}

// Where the tokens of a text end, and what the tokens that end at the same
// "}" share. In "{/:a {/:b {/:c ... }" every opener starts a token that runs
// to the one brace, each a tail of the one before; finding the brace and
// reading the pieces afresh for each would take time quadratic in the text,
// and a chat may be a megabyte long.
class TokenEnds {
 public:
  explicit TokenEnds(const std::string& text) : text_(text) {}

  // The first "}" at or after `from` (npos when there is none). Calls come
  // with `from` ascending.
  size_t Close(size_t from) {
    if (!known_ || (close_ != std::string::npos && close_ < from)) {
      close_ = text_.find('}', from);
      known_ = true;
      scanned_ = false;
    }
    return close_;
  }

  // Whether the picture grammar can take the token from `begin` to Close():
  // "source", a blank, then two or more pieces each holding "=". Pieces
  // after the first start after a blank, so they are the same for every
  // token ending at this brace and are read once, from the brace back to
  // the first token that asks.
  bool MayBePicture(size_t begin) {
    if (close_ == std::string::npos || text_.compare(begin, 7, "source ") != 0) return false;
    if (!scanned_) ScanPieces(begin);
    const size_t blank = begin + 6;
    return last_blank_ != std::string::npos && last_blank_ > blank &&
           (bad_piece_ == std::string::npos || bad_piece_ <= blank);
  }

 private:
  // From the brace back to `low`: the last blank, and where the last piece
  // without "=" starts (npos for none).
  void ScanPieces(size_t low) {
    scanned_ = true;
    last_blank_ = bad_piece_ = std::string::npos;
    bool has_equals = false;
    for (size_t i = close_; i-- > low;) {
      if (text_[i] == '=') {
        has_equals = true;
      } else if (text_[i] == ' ') {
        if (last_blank_ == std::string::npos) last_blank_ = i;
        if (!has_equals) {
          bad_piece_ = i + 1;
          return;
        }
        has_equals = false;
      }
    }
  }

  const std::string& text_;
  bool known_ = false;
  size_t close_ = std::string::npos;
  bool scanned_ = false;
  size_t last_blank_ = std::string::npos;
  size_t bad_piece_ = std::string::npos;
};

// Reads the token of the "{/:" at `open`. When it reads, flushes the pending
// text, appends the token's segment and returns the position of its closing
// "}"; otherwise returns npos and changes nothing.
size_t AcceptToken(const std::string& text, size_t open, TokenEnds& ends, std::string& pending,
                   ChatMessageRecord& record) {
  size_t token_begin = open + kTokenOpenerSize;
  size_t close = ends.Close(token_begin);
  std::string_view token;
  if (close != std::string::npos) {
    token = std::string_view(text).substr(token_begin, close - token_begin);
  }

  ContentSegment segment;
  if (const EmoticonTable::Entry* entry = EmoticonTable::Instance().FindByName(token)) {
    segment.payload = entry->ref;
  } else {
    PictureRecord picture;
    if (!ends.MayBePicture(token_begin)) return std::string::npos;
    if (!ParsePictureToken(std::string(token), picture)) return std::string::npos;
    segment.payload = std::move(picture);
  }
  FlushText(pending, record);
  record.segments.push_back(std::move(segment));
  return close;
}

}  // namespace

EmoticonTable& EmoticonTable::Instance() {
  static EmoticonTable table;
  return table;
}

const EmoticonTable::Entry* EmoticonTable::FindByName(std::string_view name) const {
  for (const Set& set : sets) {
    if (set.flags != 0) continue;
    for (const Entry& entry : set.entries) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
  return nullptr;
}

void ParseMessageMarkup(const std::string& text, ChatMessageRecord& record) {
  std::string pending;
  TokenEnds ends(text);
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text.compare(pos, kTokenOpenerSize, kTokenOpener) == 0) {
      size_t close = AcceptToken(text, pos, ends, pending, record);
      if (close != std::string::npos) {
        pos = close;
        continue;
      }
    }
    pending += text[pos];
  }
  FlushText(pending, record);
}

bool ParsePictureToken(const std::string& token, PictureRecord& picture) {
  if (token.empty()) return false;
  std::vector<std::string> pieces = SplitString(token, " ");
  if (pieces.size() < 3 || pieces[0] != "source") return false;

  const struct {
    const char* key;
    std::string PictureRecord::*field;
  } text_fields[] = {
      {"pc", &PictureRecord::pc},
      {"sh", &PictureRecord::sh},
      {"type", &PictureRecord::type},
      {"pic_src", &PictureRecord::pic_src},
      {"pic_middle", &PictureRecord::pic_middle},
      {"pic_thumb", &PictureRecord::pic_thumb},
      {"gif_thumb", &PictureRecord::gif_thumb},
      {"gif_middle", &PictureRecord::gif_middle},
  };
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    size_t eq = piece.find('=');
    if (eq == std::string::npos) return false;
    std::string key = piece.substr(0, eq);
    std::string value = piece.substr(eq + 1);
    if (key == "width") {
      picture.width = DecimalToInt(value);
    } else if (key == "height") {
      picture.height = DecimalToInt(value);
    } else {
      for (const auto& f : text_fields) {
        if (key == f.key) {
          picture.*f.field = value;
          break;
        }
      }
    }
  }
  return true;
}

std::string MessagePreviewText(const ChatMessageRecord& record) {
  // The bracketed words, GBK: 图片 文件 名片 语音 通知.
  static const char* const kWords[] = {
      nullptr,  // text
      nullptr,  // emoticon
      "[\xcd\xbc\xc6\xac]",
      "[\xce\xc4\xbc\xfe]",
      "[\xc3\xfb\xc6\xac]",
      "[\xd3\xef\xd2\xf4]",
      "[\xcd\xa8\xd6\xaa]",
  };
  std::string preview;
  for (const ContentSegment& segment : record.segments) {
    if (const std::string* text = std::get_if<std::string>(&segment.payload)) {
      preview += *text;
    } else if (segment.kind() >= kSegmentPicture && segment.kind() <= kSegmentNotice) {
      preview += kWords[segment.kind() - 1];
    }
  }
  return preview;
}
