// The sentences a common receiver sends for each fix, in the widths it is
// set to. One burst with talker GP and the default widths:
//
//   $GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04,0.97,18.3,M,-7.0,M,,*62
//   $GPGSA,A,3,03,14,22,31,,,,,,,,,1.84,0.97,1.56*07
//   $GPGSV,2,1,05,03,71,045,44,14,52,301,41,22,33,118,38,31,17,206,32*7C
//   $GPGSV,2,2,05,09,04,012,*42
//   $GPRMC,093234.25,A,4117.33671,S,17446.63421,E,12.346,5.50,050824,,,A*43
//   $GPVTG,5.50,T,,M,12.346,N,22.864,K,A*35
//
// Without a fix the position, speed and course fields are empty and GGA's
// quality is 0, RMC's status V.
#ifndef NMEA_RECEIVER_H
#define NMEA_RECEIVER_H

#include <ctime>
#include <string>
#include <vector>

namespace nmea {

// How the receiver writes its fields.
struct ReceiverLayout {
  std::string talker = "GP";  // GP, GN (several systems), GL, GA, GB, ...
  int time_decimals = 2;      // 0 to 3: hhmmss, hhmmss.s, ...
  int minute_decimals = 5;    // 1 to 8, of the minutes of latitude and longitude
  int speed_decimals = 3;     // 0 to 6, of knots and km/h
  int speed_width = 0;        // at least this many characters, zeros in front
};

struct satellite {
  std::string talker;  // of its system: GP for GPS, GL for GLONASS, ...
  int prn = 0;
  int elevation = 0;  // degrees, 0 to 90
  int azimuth = 0;    // degrees, 0 to 359
  int snr = 0;        // dB-Hz; 0: not heard, an empty field
  bool used = false;  // in the fix
};

struct ReceiverFix {
  std::time_t utc = 0;  // the second of the fix
  int millisecond = 0;  // 0 to 999
  bool valid = true;
  double latitude = 0, longitude = 0;  // degrees, south and west negative
  double speed = 0;                    // knots
  double course = 0;                   // degrees clockwise from true north
  double altitude = 40, geoid = 39;    // metres above mean sea level; of the geoid
  double pdop = 1.6, hdop = 0.9, vdop = 1.3;
  std::vector<satellite> satellites;  // in view
};

enum class SentenceType { gga, gsa, gsv, rmc, vtg };

// Field texts. The time is cut, never rounded into the next second.
std::string timeField(std::time_t utc, int millisecond, int decimals);  // hhmmss.sss
std::string dateField(std::time_t utc);                                 // ddmmyy
// Two fields: "ddmm.mmmmm,N" and "dddmm.mmmmm,E", rounded half up.
std::string latitudeFields(double degrees, int minute_decimals);
std::string longitudeFields(double degrees, int minute_decimals);
// A magnitude with `decimals` decimals, rounded half up, zeros in front up to
// `width` characters: (3.14159, 1, 5) gives "003.1".
std::string decimalField(double value, int decimals, int width = 0);

// Whole sentences with checksum and CR LF. GSA is one sentence per satellite
// system when the talker is GN, GSV a group of up to four satellites a
// sentence per system, in the system's talker.
std::string ggaSentence(const ReceiverFix& fix, const ReceiverLayout& layout);
std::vector<std::string> gsaSentences(const ReceiverFix& fix, const ReceiverLayout& layout);
std::vector<std::string> gsvSentences(const ReceiverFix& fix, const ReceiverLayout& layout);
std::string rmcSentence(const ReceiverFix& fix, const ReceiverLayout& layout);
std::string vtgSentence(const ReceiverFix& fix, const ReceiverLayout& layout);

// The sentences of one fix, in the order of `types`.
std::vector<std::string> receiverBurst(const ReceiverFix& fix, const ReceiverLayout& layout,
                                       const std::vector<SentenceType>& types);

}  // namespace nmea

#endif
