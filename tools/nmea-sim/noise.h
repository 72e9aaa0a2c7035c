// Lines a receiver sends besides good RMC sentences.
#ifndef NMEA_SIM_NOISE_H
#define NMEA_SIM_NOISE_H

#include "nmea/rmc.h"

#include <string>
#include <string_view>

// A GGA sentence of the same fix (quality 1 when its status is A, else 0);
// one with empty fields when there is no fix.
std::string gga(const nmea::rmc* fix);

// The first half of a line, as when the receiver is cut off mid-sentence.
std::string broken(std::string_view line);

// The RMC sentence of `line` with another status and its checksum made anew;
// any other line unchanged.
std::string withStatus(const std::string& line, char status);

#endif
