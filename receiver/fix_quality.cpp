/*
 * Reads GGA and GSA sentences into a FixQuality and merges a stream of them. Both decoders get
 * their fields from sentenceFields, which has already judged checksum, framing, type and length;
 * one malformed field among those they read rejects the sentence. QualityTracker tries GGA, then
 * GSA, and keeps state between lines, so it needs them in the order received.
 */
#include "fix_quality.h"

#include "nmea/decimal.h"
#include "nmea/sentence.h"

#include <string>
#include <vector>

namespace {

// The fields of a sentence of `type` ("GGA") of any talker, at least
// `least` of them; nothing for another type or a broken sentence.
std::optional<std::vector<std::string_view>> sentenceFields(std::string_view line, const char* type, std::size_t least,
                                                            RmcChecksum checksum) {
  if (checksum == RmcChecksum::required && lacksChecksum(line)) return std::nullopt;
  const nmea::unframed u = nmea::unframe(line);
  if (!u.error.empty()) return std::nullopt;
  std::vector<std::string_view> f = nmea::fields(u.body);
  // The first field is a two-letter talker and the type, so "GNGGA" passes for "GGA"; the length
  // test also keeps substr(2) in range.
  if (f.size() < least || f[0].size() != 5 || f[0].substr(2) != type) return std::nullopt;
  return f;
}

bool digits(std::string_view text) {
  // At most three digits, so std::stoi in readCount cannot overflow.
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A count field: empty is unknown, anything but digits a broken sentence.
bool readCount(std::string_view text, std::optional<int>& value) {
  if (text.empty()) return true;
  if (!digits(text)) return false;
  value = std::stoi(std::string(text));
  return true;
}

// A dilution field, kept to hundredths as receivers send it.
bool readDilution(std::string_view text, std::optional<double>& value) {
  if (text.empty()) return true;
  // Read as an integer count of hundredths: "0.915" becomes 92, then 0.92.
  const std::optional<long long> hundredths = nmea::readScaled(text, 2);
  if (!hundredths) return false;
  value = static_cast<double>(*hundredths) / 100.0;
  return true;
}

}  // namespace

std::optional<FixQuality> decodeGga(std::string_view line, RmcChecksum checksum) {
  const auto f = sentenceFields(line, "GGA", 9, checksum);
  if (!f) return std::nullopt;
  FixQuality q;
  if (!readCount((*f)[6], q.quality) || !readCount((*f)[7], q.satellites) || !readDilution((*f)[8], q.hdop))
    return std::nullopt;
  if (q.quality && *q.quality > 9) return std::nullopt;
  return q;
}

std::optional<FixQuality> decodeGsa(std::string_view line, RmcChecksum checksum) {
  // Field 16, the HDOP, is the last one read, so 17 fields are enough; VDOP may be absent.
  const auto f = sentenceFields(line, "GSA", 17, checksum);
  if (!f) return std::nullopt;
  FixQuality q;
  int used = 0;
  // Fields 3 to 14 are the satellite slots. Empty ones are skipped wherever they stand, so
  // 03,14,22,31 and eight blanks count 4.
  for (std::size_t i = 3; i < 15; ++i) {
    if ((*f)[i].empty()) continue;
    if (!digits((*f)[i])) return std::nullopt;
    ++used;
  }
  q.satellites = used;
  if (!readDilution((*f)[16], q.hdop)) return std::nullopt;
  return q;
}

bool QualityTracker::take(std::string_view line) {
  const FixQuality before = now_;
  if (const std::optional<FixQuality> gga = decodeGga(line, checksum_)) {
    gga_seen_ = true;
    in_gsa_run_ = false;
    // Replaces all three values, so a field left empty in this GGA makes an earlier value unknown
    // again.
    now_ = *gga;
  } else if (const std::optional<FixQuality> gsa = decodeGsa(line, checksum_)) {
    if (gsa->hdop) now_.hdop = gsa->hdop;
    // The first GSA of a run starts from 0 and the following ones add: 3 and then 2 give 5.
    // decodeGsa sets the count whenever it succeeds, so the dereference holds.
    gsa_run_satellites_ = (in_gsa_run_ ? gsa_run_satellites_ : 0) + *gsa->satellites;
    in_gsa_run_ = true;
    // After the first accepted GGA, its count stands and GSA no longer touches it.
    if (!gga_seen_) now_.satellites = gsa_run_satellites_;
  } else {
    in_gsa_run_ = false;
  }
  return before.satellites != now_.satellites || before.hdop != now_.hdop || before.quality != now_.quality;
}
