// One line of the track log read back as a position.
#ifndef TRACK_TRACK_LINE_H
#define TRACK_TRACK_LINE_H

#include <string>

// Decimal degrees, north and east positive, as the log holds them.
struct TrackPosition {
  double north = 0;
  double east = 0;
};

// One "north<TAB>east" line, nothing else on it but blanks: "" when it is
// one, else why not ("not a position", "out of range": north beyond
// -90..90 or east beyond -180..180).
std::string readTrackLine(const std::string& line, TrackPosition* p);

#endif
