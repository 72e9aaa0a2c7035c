/*
 * Turns the text of the GPS keys into typed values and checks it beforehand. gpsKeyTable pairs
 * each key with a default and a check, and readGpsKeys later converts the values, using the same
 * readers for speed, silence and reading mode. It ignores their failures, so the configuration has
 * to pass the table first. The RMC keys are joined in from their own table and reader.
 */
#include "gps_keys.h"

#include <iterator>

namespace {

struct BaudRate {
  const char* text;
  speed_t speed;
};
// What common receivers and USB serial adapters run at.
const BaudRate baud_rates[] = {{"4800", B4800},   {"9600", B9600},     {"19200", B19200},  {"38400", B38400},
                               {"57600", B57600}, {"115200", B115200}, {"230400", B230400}};

const RTC::config::Choice<GpsRead> gps_reads[] = {
    {"first-line", GpsRead::first_line}, {"next-rmc", GpsRead::next_rmc}, {"every-rmc", GpsRead::every_rmc}};

bool readGpsRead(const std::string& text, GpsRead& read, std::string& why) {
  return RTC::config::readChoice(text, gps_reads, read, why);
}

}  // namespace

bool readGpsBaud(const std::string& text, speed_t& baud, std::string& why) {
  for (const BaudRate& rate : baud_rates)
    if (text == rate.text) {
      baud = rate.speed;
      return true;
    }
  why = "expected one of";
  // Lists the table itself, so a speed added there appears in the message: "expected one of 4800,
  // 9600, ..., 230400".
  for (auto rate = std::begin(baud_rates); rate != std::end(baud_rates); ++rate)
    why += std::string(rate == std::begin(baud_rates) ? " " : ", ") + rate->text;
  return false;
}

std::vector<RTC::config::Key> gpsKeyTable() {
  std::vector<RTC::config::Key> keys = {
      {"gps.device", "/dev/ttyUSB0",
       [](const std::string& value, std::string& why) {
         if (isNetworkSource(value)) return parseReceiverSource(value, why).has_value();
         // Set before the test, so `why` is filled even when a device path passes; it means
         // something only with a false result.
         why = "expected the receiver's device, such as /dev/ttyACM0, or gpsd://HOST, tcp://HOST:PORT, udp://:PORT";
         return !value.empty();
       }},
      RTC::config::keyReadBy("gps.silent", "5", RTC::config::readSeconds),
      RTC::config::keyReadBy("gps.baud", "57600", readGpsBaud),
      RTC::config::keyReadBy("gps.read", "first-line", readGpsRead),
  };
  for (RTC::config::Key& key : rmcKeyTable()) keys.push_back(std::move(key));
  return keys;
}

GpsKeys readGpsKeys(const RTC::Properties& config) {
  GpsKeys keys;
  std::string why;
  // The default texts here repeat those in gpsKeyTable, and the two must be changed together.
  readGpsRead(config.getProperty("gps.read", "first-line"), keys.read, why);
  const RmcKeys rmc = readRmcKeys(config);
  keys.layout = rmc.layout;
  keys.checksum = rmc.checksum;
  keys.device = config.getProperty("gps.device", keys.device);
  readGpsBaud(config.getProperty("gps.baud", "57600"), keys.baud, why);
  RTC::config::readSeconds(config.getProperty("gps.silent", "5"), keys.silent_seconds, why);
  return keys;
}
