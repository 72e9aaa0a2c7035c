// The quality of a receiver's fix, from the GGA and GSA sentences it sends
// beside RMC, read by their commas:
//
//   $GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04,0.97,18.3,M,-7.0,M,,*62
//          time      latitude     longitude     | |  HDOP
//                                quality (0 none) satellites used
//   $GPGSA,A,3,03,14,22,31,,,,,,,,,1.84,0.97,1.56*07
//            | satellites used (12 slots) PDOP HDOP VDOP
//            mode: 1 no fix, 2 2D, 3 3D
//
// A receiver of several systems (talker GN) sends one GSA for each, one
// after the other: their satellites add up.
#ifndef RECEIVER_FIX_QUALITY_H
#define RECEIVER_FIX_QUALITY_H

#include "rmc.h"

#include <optional>
#include <string_view>

// What is known of the fix's quality; nothing where no sentence told it.
struct FixQuality {
  std::optional<int> satellites;  // used in the fix
  std::optional<double> hdop;     // horizontal dilution of precision
  std::optional<int> quality;     // GGA's digit: 0 none, 1 GPS, 2 DGPS, 4 RTK, ...
};

// One GGA sentence of any talker; nothing when the line holds none that
// reads (a checksum there must match, and one missing refuses the line
// unless `checksum` is optional). Empty fields stay unknown.
std::optional<FixQuality> decodeGga(std::string_view line, RmcChecksum checksum = RmcChecksum::required);

// One GSA sentence: the satellites listed as used and the HDOP; its
// quality stays unknown (GSA has no such digit).
std::optional<FixQuality> decodeGsa(std::string_view line, RmcChecksum checksum = RmcChecksum::required);

// Follows the lines a receiver sends: GGA tells all three, GSA the HDOP,
// and the satellites where the receiver sends no GGA. Other lines change
// nothing, and end a run of GSA sentences.
class QualityTracker {
 public:
  explicit QualityTracker(RmcChecksum checksum = RmcChecksum::required) : checksum_(checksum) {}
  // True when the line changed what is known.
  bool take(std::string_view line);
  const FixQuality& now() const { return now_; }

 private:
  RmcChecksum checksum_;
  FixQuality now_;
  bool gga_seen_ = false;
  bool in_gsa_run_ = false;
  int gsa_run_satellites_ = 0;
};

#endif
