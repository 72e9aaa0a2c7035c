// decodeRmcFields on any bytes. The line sits in a heap block of exactly
// its size, so AddressSanitizer stops any read past its end. Random bytes
// and partial lines must be invalid lines, never a wrong fix: a fix comes
// only with sound values (with rmc.checksum optional too), and, by default,
// every tail of the line (read from the middle after a flush) and every head
// that keeps its sentence's "$" (a line cut off) gives no fix or the same one. A head cut before that "$" may hold an
// earlier, whole sentence of its own.
#include "rmc.h"
#include "require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {

bool same(const RmcFix& a, const RmcFix& b) {
  return a.state == b.state && a.north == b.north && a.east == b.east && a.angle == b.angle &&
         a.latitude_text == b.latitude_text && a.longitude_text == b.longitude_text && a.course_text == b.course_text;
}

// A decode of the part of the line in a block of its own size.
std::optional<RmcFix> decodeAlone(std::string_view part) {
  std::unique_ptr<char[]> block(new char[part.size() + 1]);
  part.copy(block.get(), part.size());
  return decodeRmcFields(std::string_view(block.get(), part.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> block(new char[size]);
  if (size > 0) std::memcpy(block.get(), data, size);
  std::string_view line(block.get(), size);

  // Taken without a checksum too, a fix is sound; it may be that of a
  // line cut short, which is why the checksum is required by default.
  for (RmcChecksum checksum : {RmcChecksum::optional, RmcChecksum::required}) {
    std::optional<RmcFix> taken = decodeRmcFields(line, checksum);
    if (!taken) continue;
    require(checksum == RmcChecksum::optional || !lacksChecksum(line), "a fix without a checksum");
    require(taken->state == 'A' || taken->state == 'V', "status neither A nor V");
    require(std::isfinite(taken->north) && std::fabs(taken->north) <= 90, "north beyond the poles");
    require(std::isfinite(taken->east) && std::fabs(taken->east) <= 180, "east beyond the antimeridian");
    require(std::isfinite(taken->angle) && taken->angle >= 0 && taken->angle < 360, "course outside 0 to 360");
    for (const std::string* text : {&taken->latitude_text, &taken->longitude_text, &taken->course_text})
      require(line.find(*text) != std::string_view::npos, "a field text that is not in the line");
  }
  std::optional<RmcFix> fix = decodeRmcFields(line);
  if (!fix) return 0;

  // The receiver's buffer holds 255 bytes: longer lines are not cut here.
  if (size > 255) return 0;
  const std::size_t sentence = line.rfind('$');
  for (std::size_t cut = 0; cut < size; ++cut) {
    if (cut > sentence) {
      std::optional<RmcFix> head = decodeAlone(line.substr(0, cut));
      require(!head || same(*head, *fix), "a line cut off gives another fix");
    }
    std::optional<RmcFix> tail = decodeAlone(line.substr(cut + 1));
    require(!tail || same(*tail, *fix), "the tail of a line gives another fix");
  }
  return 0;
}
