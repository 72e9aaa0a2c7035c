// Decoder of NMEA RMC sentences by fixed columns, shared by GPS and Fixreplay.
//
//   $GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50
//   0         1         2         3         4         5
//   0123456789012345678901234567890123456789012345678901234567
//
// | columns  | content                    | slices (positions within the text)          |
// |----------|----------------------------|---------------------------------------------|
// | 17       | status: 'A' valid          | state (0 when the line is shorter than 18)  |
// | 19 to 28 | latitude ddmm.mmmmm        | degrees 0-1, minutes 2-3, fraction 5-9      |
// | 32 to 42 | longitude dddmm.mmmmm      | degrees 0-2, minutes 3-4, fraction 6-10     |
// | 51 to 56 | course over ground ddd.dd  | whole 0-2, hundredths 4-5                   |
//
// The sentence is not split at its commas: a receiver whose fields have other
// widths is read at the same columns and gives wrong values. Hemisphere
// letters, speed, date and checksum are not read. fixed_layout_fault tells
// such lines; decode_rmc_fields reads any layout by its commas instead, to
// the last digit sent.
#ifndef RECEIVER_RMC_H
#define RECEIVER_RMC_H

#include <optional>
#include <string>
#include <string_view>

struct RmcFix {
  char state = '\0';           // column 17, or 0 past the end of the line
  std::string latitude_text;   // columns 19 to 28, fewer where the line ends
  std::string longitude_text;  // columns 32 to 42
  std::string course_text;     // columns 51 to 56
  double north = 0;            // degrees + (minutes + fraction / 100000) / 60
  double east = 0;             // likewise
  double angle = 0;            // whole + hundredths / 100
};

// Decodes one line (with its line end, if any). Each slice is read as strtol
// in base 10 reads exactly those characters; a slice without digits gives 0.
// Reads nothing past the end of `line`; never rejects a line.
RmcFix decodeRmc(std::string_view line);

// Why a line does not fit the layout above, so that decode_rmc reads a wrong
// position from it: "no comma at column 29", "S at column 30", "W at column
// 44" (the first fault found). Empty when it fits.
std::string fixedLayoutFault(std::string_view line);

// Whether a line is an RMC sentence whose status field, found by its commas,
// is 'A': a fix that a receiver of another layout sends, which the fixed
// columns may not even see as valid.
bool claimsAFix(std::string_view line);
// The status field of an RMC sentence, found by its commas ('A', 'V');
// 0 for a line that is none.
char rmcStatus(std::string_view line);

// The warning GPS and Fixreplay give once per run on such a line, and the
// words in it that navsys looks for in their logs.
extern const char other_layout_words[];
std::string otherLayoutWarning(const std::string& who, const std::string& fault);

// Whether the field layout takes a sentence that ends without a checksum:
// the key rmc.checksum, required by default, so that a line cut short
// (after the date, say) is never read as a fix.
enum class RmcChecksum { required, optional };

// Whether the sentence of a line (from its last "$") has no "*" of a checksum.
bool lacksChecksum(std::string_view line);

// The warning GPS and Fixreplay give once per run when they refuse such a
// sentence.
std::string noChecksumWarning(const std::string& who);

// Decodes an RMC sentence of any talker by its commas (the tools' reader,
// nmea/rmc.h): fields of any width, S and W as negative degrees, a checksum
// that is there must match, and one that is not refuses the line unless
// `checksum` is optional. The texts are the fields as sent; north, east
// and angle keep every digit of them (up to ten decimals): the degrees and
// minutes as one fraction divided once, so that "%lf" prints the exact
// value rounded (a half to even, as printf rounds one). Nothing when the
// line holds no readable RMC sentence with a position.
std::optional<RmcFix> decodeRmcFields(std::string_view line, RmcChecksum checksum = RmcChecksum::required);

// How GPS and Fixreplay read their lines: the key rmc.layout.
enum class RmcLayout { fixed, fields };

#endif
