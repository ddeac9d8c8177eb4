// System messages of realistic size for the bridge's tests and benchmark:
// a friend-list page and a pushed chat.
#ifndef ZELANI_TESTS_JSON_BRIDGE_SAMPLE_MESSAGES_H_
#define ZELANI_TESTS_JSON_BRIDGE_SAMPLE_MESSAGES_H_

#include <string>

#include "im/im_chat.pb.h"
#include "my/my_friend.pb.h"

// A friend-list page with every field of every friend set.
inline my::myfriend::FriendListResponse SampleFriendList(int friends) {
  // Values derive from the index, so the same count gives the same page on each run and the tests
  // can spell out expected text. With a count of zero or less the loop is skipped, but count and
  // stime are still set.
  my::myfriend::FriendListResponse page;
  for (int i = 0; i < friends; ++i) {
    const std::string n = std::to_string(i);
    my::myfriend::FriendListResponse::Data* f = page.add_data();
    f->set_user_id(2000000 + i);
    f->set_group_id(i % 7);
    f->set_nick_name("\xe5\xa5\xbd\xe5\x8f\x8b " + n);
    f->set_user_name("user_" + n);
    f->set_email("user" + n + "@mail.example");
    // Adding 1000 keeps the suffix at four digits for indexes below 9000, so the number has eleven
    // digits: index 42 gives 13800131042.
    f->set_mobile("1380013" + std::to_string(1000 + i));
    // The emoji takes four bytes in UTF-8, unlike the three-byte characters in the nickname.
    f->set_introduce("Hello, I am friend number " + n + " \xf0\x9f\x98\x80");
    f->set_face_l("http://face.example/l/" + n + ".jpg");
    f->set_gender(i % 3);
    f->set_age(18 + i % 50);
    f->set_location("\xe5\x8c\x97\xe4\xba\xac");
    // The quotes and the newline make the JSON writer escape and the reader unescape.
    f->set_desc("desc \"" + n + "\"\n");
    f->set_star("\xe7\x8b\xae\xe5\xad\x90\xe5\xba\xa7");
    // The day runs from 1 to 28 without zero padding: index 0 gives 1990-01-1 and index 28 starts
    // again at 1.
    f->set_birthday("1990-01-" + std::to_string(1 + i % 28));
    f->set_is_vip(i % 2);
    f->set_is_global_vip(0);
    f->set_is_forever(i % 5 == 0);
    f->set_is_liang(0);
  }
  page.set_count(friends);
  page.set_stime(1735300000);
  return page;
}

// A pushed chat with text, an attachment, a notice and a smiley.
inline im::chat::Chat SampleChat() {
  im::chat::Chat chat;
  chat.set_from_id("2000001");
  chat.set_from_name("\xe5\xb0\x8f\xe6\x98\x8e");
  // This value needs more than 32 bits.
  chat.set_from_time(1735300000123);
  chat.set_from_client(1);
  chat.set_to_id("2000002");
  chat.set_to_type(0);
  chat.set_mid("6f1c2a7e-0b1d-4c55-9a2e-3d4b5c6d7e8f");
  msg::base::MessageBody* body = chat.mutable_message();
  body->set_b("See the file [face:12] \xe4\xbd\xa0\xe5\xa5\xbd, and the picture [pic:a1b2]");
  msg::base::MessageBody::Attachment* a = body->add_a();
  a->set_pick_code("a1b2c3");
  a->set_t("pic");
  a->set_n("holiday.jpg");
  a->set_s("204800");
  a->set_sha1("2fd4e1c67a2d28fced849ee1bb76e7391b93eb12");
  a->set_folder(0);
  a->set_r(1);
  msg::base::MessageBody::Notice* notice = body->add_n();
  notice->set_t("at");
  notice->add_id(2000002);
  notice->add_id(2000003);
  notice->set_name("team");
  notice->set_op(1);
  body->mutable_smiley()->set_code("smile");
  return chat;
}

#endif  // ZELANI_TESTS_JSON_BRIDGE_SAMPLE_MESSAGES_H_
