// A chat message as the store keeps it: the record with its header fields,
// the whole body as JSON text, and the body's content cut into segments
// (text, pictures from "{/:source ...}" markup, files, cards, voice,
// notices). Texts are in the ANSI code page.
//
// Every item of the message list (chat records and the notice items) derives
// from `ListItem`, so that whoever holds one can delete it without knowing
// its kind.
#ifndef ZELANI_STORE_MESSAGE_CONTENT_H_
#define ZELANI_STORE_MESSAGE_CONTENT_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The conversation types of the message list and the recent contacts.
constexpr int32_t kTypeChat = 0;             // one-to-one chat
constexpr int32_t kTypeRoundtable = 1;       // round-table chat
constexpr int32_t kTypeFriendVerify = 2;     // friend-verification notices
constexpr int32_t kTypeSystemNotice = 3;     // system notices
constexpr int32_t kTypeCommunityNotice = 4;  // community notices
constexpr int32_t kTypeAffairsNotice = 5;    // affairs notices

struct ListItem {
  virtual ~ListItem() = default;

  // The message list's number for the item, given when the list takes it
  // and never given again by that list; 0 before.
  uint64_t list_serial = 0;
};

struct PictureRecord {
  std::string pc;
  std::string sh;
  std::string type;
  std::string pic_src;
  std::string pic_middle;
  std::string pic_thumb;
  std::string gif_thumb;
  std::string gif_middle;
  int32_t width = 0;
  int32_t height = 0;
};

struct AttachmentRecord {
  std::string pick_code;
  std::string t;
  std::string n;
  std::string s;
  std::string sha1;
  int32_t folder = 0;
  bool r = false;
  std::string cid;
  std::string new_pick_code;
};

struct CardRecord {
  int32_t t = 0;
  std::string title;
  std::string pic;
  std::string url;
  std::string desc;
};

struct VoiceRecord {
  std::string id;
  int32_t si = 0;
  std::string du;
  bool l = false;
};

struct BodyNoticeRecord {
  std::string t;
  std::string name;
  int32_t op = 0;
  std::vector<int32_t> id;
};

// The two numbers of an emoticon entry.
struct EmoticonRef {
  int32_t first = 0;
  int32_t second = 0;
};

// Segment kinds; a segment's kind is the index of its payload.
constexpr int32_t kSegmentText = 1;
constexpr int32_t kSegmentEmoticon = 2;
constexpr int32_t kSegmentPicture = 3;
constexpr int32_t kSegmentFile = 4;
constexpr int32_t kSegmentCard = 5;
constexpr int32_t kSegmentVoice = 6;
constexpr int32_t kSegmentNotice = 7;

struct ContentSegment {
  using Payload = std::variant<std::monostate, std::string, EmoticonRef, PictureRecord,
                               AttachmentRecord, CardRecord, VoiceRecord, BodyNoticeRecord>;

  int32_t kind() const { return static_cast<int32_t>(payload.index()); }

  Payload payload;
};

struct ChatMessageRecord : ListItem {
  // Every number 0, every text empty, no segments.
  void Clear() { *this = ChatMessageRecord(); }

  int32_t from_id = 0;
  std::string from_name;
  int32_t send_time = 0;  // seconds
  int32_t from_type = 0;  // a history row's from_type, a pushed chat's from_client
  std::string to_id;      // a user id in decimal or a round table's tid
  int32_t to_type = 0;
  std::string mid;
  int32_t friend_read = 0;
  int32_t read_time = 0;
  int32_t read_count = 0;
  std::string body;  // the whole message body as compact JSON
  std::vector<ContentSegment> segments;
};

// The process's emoticon sets. Nothing defines an entry, so every lookup
// fails and markup tokens are only ever read as pictures.
class EmoticonTable {
 public:
  struct Entry {
    EmoticonRef ref;
    std::string name;
  };
  struct Set {
    uint32_t flags = 0;
    std::vector<Entry> entries;
  };

  static EmoticonTable& Instance();

  // The first entry named `name` in the first set whose flags are 0.
  const Entry* FindByName(std::string_view name) const;

  std::vector<Set> sets;
};

// Appends the segments of one ANSI text: "{/:" ... "}" tokens that read as
// pictures (or emoticons) become their own segments, everything else text.
// A token that does not read stays in the text whole.
void ParseMessageMarkup(const std::string& text, ChatMessageRecord& record);

// Reads "source key=value key=value ..." into `picture`. False for fewer than
// two key=value pieces, a first piece other than "source", or a piece
// without "="; fields read before the failing piece stay set.
bool ParsePictureToken(const std::string& token, PictureRecord& picture);

// The one-line text of a chat message: its text segments, and a bracketed
// word for each picture, file, card, voice and notice.
std::string MessagePreviewText(const ChatMessageRecord& record);

#endif  // ZELANI_STORE_MESSAGE_CONTENT_H_
