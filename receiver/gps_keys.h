// GPS's configuration keys, in one place:
//   gps.device   the receiver's device (default /dev/ttyUSB0), or a network
//                source: gpsd://HOST[:PORT][/DEVICE], tcp://HOST:PORT,
//                udp://[ADDR]:PORT (receiver_source.h)
//   gps.silent   seconds without a sentence before a network source is
//                told silent and connected again (default 5)
//   gps.baud     its speed: 4800, 9600, 19200, 38400, 57600 (default),
//                115200 or 230400
//   gps.read     first-line (default): the first line after the flush
//                next-rmc: lines until an RMC sentence, for at most 2 s
//                every-rmc: the device stays open while the order is 1,
//                and each cycle takes every RMC sentence that has come
//   and rmc.layout, rmc.checksum (rmc_keys.h)
#ifndef RECEIVER_GPS_KEYS_H
#define RECEIVER_GPS_KEYS_H

#include "receiver_source.h"
#include "rmc_keys.h"

#include <rtc/Config.h>
#include <rtc/Properties.h>

#include <string>
#include <termios.h>
#include <vector>

enum class GpsRead { first_line, next_rmc, every_rmc };

struct GpsKeys {
  GpsRead read = GpsRead::first_line;
  RmcLayout layout = RmcLayout::fixed;
  RmcChecksum checksum = RmcChecksum::required;
  std::string device = "/dev/ttyUSB0";
  speed_t baud = B57600;
  double silent_seconds = 5;
};

// The speed of a gps.baud value; false, saying which it takes, for another.
bool readGpsBaud(const std::string& text, speed_t& baud, std::string& why);

// The keys with their defaults and checks, for the program's manager to
// refuse a bad value before anything starts.
std::vector<RTC::config::Key> gpsKeyTable();

// The keys of a configuration that gpsKeyTable has checked.
GpsKeys readGpsKeys(const RTC::Properties& config);

#endif
