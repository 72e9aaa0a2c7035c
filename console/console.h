// Console output of texts that contain Japanese, and console bytes read
// back as UTF-8.
//
// The consoles this system writes to expect ISO-2022-JP, while the source
// holds its texts in UTF-8. These helpers convert a text once, keep the
// result for the life of the process, and write it to standard output.
// Conversion is by glibc's iconv; each run of Japanese characters (and the
// full-width colon, ideographic space and degree sign used beside them) is
// switched in with ESC $ B and back with ESC ( B, all else stays ASCII.
#ifndef CONSOLE_CONSOLE_H
#define CONSOLE_CONSOLE_H

#include <string>
#include <string_view>

namespace console {

// The text converted from UTF-8 to ISO-2022-JP. Converted once per distinct
// text and cached (thread-safe); the reference stays valid for the life of
// the process. A text that cannot be converted is reported once on standard
// error and then given back unchanged.
// Do not pass the result to printf as a format: the two-byte codes of some
// characters contain '%'. Use print for formats.
const std::string& jp(const char* utf8);

// printf to standard output with the converted format. The arguments are
// checked against the UTF-8 format and written as they are.
int print(const char* utf8_format, ...) __attribute__((format(printf, 1, 2)));

// Writes the converted text and a newline to standard output, as puts does.
int line(const char* utf8_text);

// A console's bytes as UTF-8, for reading a log in a UTF-8 terminal: each
// call starts in ASCII, as every console line does. Bytes that are no
// ISO-2022-JP come out as U+FFFD, one for each.
std::string utf8(std::string_view iso2022jp);

}  // namespace console

#endif
