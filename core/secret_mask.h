// Call parameters as the log and the conversion-error box may show them:
// the value of every "answer", "question" or "cookie" member becomes "***",
// at any depth and under any keyword. The scan is lexical and errs towards
// masking: a name counts once its escapes are decoded, whatever its case or
// the blanks around it, and whatever follows it (':', '=', a blank, a
// comment); its value is the rest of its member, to the next ',' or closing
// bracket outside quotes and comments, and to the end of the text when
// nothing closes. What is sent stays unchanged; only what is shown is
// masked.
#ifndef ZELANI_CORE_SECRET_MASK_H_
#define ZELANI_CORE_SECRET_MASK_H_

#include <string>

std::string MaskSecrets(const std::string& text);

// A conversion error may repeat pieces of its input: the quote near the
// fault ("... near 'secret'"), an escape it could not read ("'\uD800'"), a
// byte value ("0xd6"). Each becomes "***"; the error's own words and the
// grammar characters it names ("':' expected") stay.
std::string MaskErrorQuotes(const std::string& error);

#endif  // ZELANI_CORE_SECRET_MASK_H_
