// decodeRmc on any bytes. The line sits in a heap block of exactly its
// size, so AddressSanitizer stops any read past its end.
#include "rmc.h"
#include "require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Columns [pos, pos + len) of the line, fewer where it ends.
std::string_view columns(std::string_view line, std::size_t pos, std::size_t len) {
  return pos < line.size() ? line.substr(pos, len) : std::string_view();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> block(new char[size]);
  if (size > 0) std::memcpy(block.get(), data, size);
  std::string_view line(block.get(), size);

  RmcFix fix = decodeRmc(line);

  require(fix.state == (size > 17 ? line[17] : '\0'), "status is not column 17");
  require(fix.latitude_text == columns(line, 19, 10), "latitude text is not columns 19 to 28");
  require(fix.longitude_text == columns(line, 32, 11), "longitude text is not columns 32 to 42");
  require(fix.course_text == columns(line, 51, 6), "course text is not columns 51 to 56");

  // A slice of n characters reads as -(10^(n-1) - 1) to 10^n - 1 ("-9" to
  // "99"), which bounds every value whatever the characters.
  require(std::isfinite(fix.north) && fix.north >= -9.0 - 9.1 / 60 && fix.north <= 99.0 + 100.0 / 60,
          "north out of range");
  require(std::isfinite(fix.east) && fix.east >= -99.0 - 9.1 / 60 && fix.east <= 999.0 + 100.0 / 60,
          "east out of range");
  require(std::isfinite(fix.angle) && fix.angle >= -99.0 - 0.09 && fix.angle <= 999.99, "angle out of range");
  return 0;
}
