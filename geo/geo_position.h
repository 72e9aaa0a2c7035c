// Positions as people write them, read and written.
#ifndef GEO_GEO_POSITION_H
#define GEO_GEO_POSITION_H

#include <optional>
#include <string>

namespace geo {

// Degrees on WGS84, north and east positive.
struct Position {
  double lat = 0;
  double lon = 0;
};

// How a position is written for a person: decimal degrees with hemisphere
// letters (as the status line always had them), degrees-minutes-seconds,
// degrees and decimal minutes, UTM (UPS near the poles), MGRS.
enum class CoordForm { dd, dms, ddm, utm, mgrs };

// Reads a position in any of these forms:
//   -33.8713,151.2062   33.8713S 151.2062E   N35.6795 E139.7606
//   35°40'46.2"N 139°45'38.0"E   35d40'46.2"N 139d45'38"E   35:40:46.2N 139:45:38E
//   35 40.770N 139 45.633E   35d40.770mN   -33 52.278 151 12.372
//   54N 388000 3950000 (zone and hemisphere; N or S alone for UPS)
//   54SUE8800050000, 54S UE 88000 50000 (read at the square's south-west corner)
// Nothing, with the reason in *why (the text first, then what is wrong),
// when none fits or the position is out of range.
std::optional<Position> parsePosition(const std::string& text, std::string* why);

// The point 35.6795 N 139.7606 E as "35.679500 N 139.760600 E" (dd),
// 35°40'46.20"N 139°45'38.16"E (dms), 35°40.7700'N 139°45.6360'E (ddm),
// "54N 387843 3949109" (utm; UPS as "N 2001928 1989066" at 89.9 N 10 E)
// and "54SUE8784349109" (mgrs), the grid to the metre. A position no grid
// takes (a latitude beyond 90) is written in decimal degrees.
std::string formatPosition(double lat, double lon, CoordForm form);

// "dd", "dms", "ddm", "utm", "mgrs".
std::optional<CoordForm> coordForm(const std::string& name);
const char* coordFormName(CoordForm form);

// The forms parsePosition takes, for a message: "decimal degrees (...), ...".
extern const char position_forms[];

}  // namespace geo

#endif
