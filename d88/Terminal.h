// Text a person reads: paths and names printed by d88. A name's bytes come
// from the image, a path from whoever named the file, and either may hold
// control characters: an escape sequence would move the cursor, retitle or
// reprogram the terminal, hide a line, or forge one. Such text is shown
// with each control character and each byte that is not part of a UTF-8
// character written as \xHH, so that what is printed is what is there and
// nothing else.
#ifndef D88_TERMINAL_H_
#define D88_TERMINAL_H_

#include <cstdio>
#include <string>

namespace d88cmd {

// `text` with every C0 control character (0x00-0x1F), DEL, C1 control
// character (U+0080-U+009F, in UTF-8 C2 80-C2 9F) and every byte that is
// not part of a well-formed UTF-8 character written as \xHH (two upper-case
// hexadecimal digits, one a byte); all else as it is. Costs one pass;
// returns `text` unchanged when nothing needs escaping.
std::string shownText(const std::string& text);

// shownText's text of several lines: each line's end ('\n') kept as it
// is, all else as shownText gives it.
std::string shownLines(const std::string& text);

// A JSON document as a terminal is shown it: each DEL and C1 control
// character (which JSON leaves as they are in its strings, where alone
// they can be) written as its \u00XX escape, the same document to a
// reader. `json` is UTF-8 whose C0 controls are escaped already, as a
// JSON writer gives it. Costs one pass.
std::string shownJson(const std::string& json);

// True when `text` is well-formed UTF-8 throughout (control characters
// included): a path that is not carries its bytes beside its shown form.
// Costs one pass.
bool isUtf8(const std::string& text);

// True when `stream` is a terminal (a console on Windows): what is printed
// to it is then shown with shownText, names included, whatever the mode.
bool isTerminal(std::FILE* stream);

// `text` as it is printed to `stream`: shownText's when the stream is a
// terminal; elsewhere (a file, a pipe) its bytes as they are, for whoever
// reads them. Messages on standard error are shownText's wherever they go.
// Costs a test of the stream (a system call) and shownText's pass.
std::string printedText(std::FILE* stream, const std::string& text);

}  // namespace d88cmd

#endif  // D88_TERMINAL_H_
