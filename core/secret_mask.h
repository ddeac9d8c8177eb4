// Call parameters as the log and the conversion-error box may show them:
// the value of every "answer" or "question" member, and of the sign-in
// "cookie", becomes "***", at any depth. The scan is lexical, so it also
// masks such members in text that is not well-formed JSON (a value that
// does not end is masked to the end of the text). What is sent stays
// unchanged; only what is shown is masked.
#ifndef ZELANI_CORE_SECRET_MASK_H_
#define ZELANI_CORE_SECRET_MASK_H_

#include <string>

// `mask_cookie`: the text is a sign-in parameter, whose "cookie" is the
// user's credential.
std::string MaskSecrets(const std::string& text, bool mask_cookie);

// A conversion error may quote the input near the fault ("... near
// 'secret'"). When `call_param` holds a secret member name anywhere, the
// quote becomes '***'.
std::string MaskErrorQuote(const std::string& error, const std::string& call_param, bool mask_cookie);

#endif  // ZELANI_CORE_SECRET_MASK_H_
