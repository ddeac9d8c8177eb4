// Small text toolbox: code-page conversions, decimal numbers, splitting.
//
// Texts inside the store are in the ANSI code page (GBK), texts at the host
// boundary and in JSON are UTF-8; "wide" text is UTF-16. Conversions read up
// to the first NUL, substitute what they cannot convert, and give an empty
// string when there is nothing to convert. No function here throws on bad
// input.
#ifndef ZELANI_BASE_TEXT_H_
#define ZELANI_BASE_TEXT_H_

#include <string>
#include <vector>

std::u16string AnsiToWide(const std::string& ansi);
std::u16string Utf8ToWide(const std::string& utf8);
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);

// Reads an optional sign and decimal digits after leading white space;
// 0 when the text does not begin with a number. Values beyond the int range
// saturate.
int DecimalToInt(const std::string& text);
std::string IntToDecimal(int value);

// Adds 32 to every byte from 'A' to 'Z'; every other byte stays.
void AsciiToLower(std::string& text);

// No NUL and no byte from 0x80 up: the text is its own UTF-8 as much as its
// own ANSI, and needs no conversion. Most store texts (ids, addresses, Latin
// names) are.
bool IsPlainAscii(const std::string& text);

// Cuts `text` at every occurrence of `delimiter`, left to right without
// overlap; empty pieces are kept. An empty delimiter gives the text whole.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);

// The characters between the first ":" and the first "}" after it; empty
// when either is missing or nothing lies between them.
std::string TextBetweenColonAndBrace(const char* text);

// The directory of the process's executable with a trailing "/"; empty when
// the system does not tell (the next call asks again).
std::string ExeDirectory();

// The path with every "\" turned into "/", cut after its last "/"; a path
// without a separator comes back whole; null or empty gives empty.
std::string DirectoryOfPath(const char* path);

#endif  // ZELANI_BASE_TEXT_H_
