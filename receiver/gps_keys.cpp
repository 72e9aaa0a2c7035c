#include "gps_keys.h"

#include <iterator>

namespace {

struct baud_rate {
  const char* text;
  speed_t speed;
};
// What common receivers and USB serial adapters run at.
const baud_rate baud_rates[] = {{"4800", B4800},   {"9600", B9600},     {"19200", B19200},  {"38400", B38400},
                                {"57600", B57600}, {"115200", B115200}, {"230400", B230400}};

const RTC::config::Choice<gps_read> gps_reads[] = {{"first-line", gps_read::first_line},
                                                   {"next-rmc", gps_read::next_rmc}};

bool readGpsRead(const std::string& text, gps_read& read, std::string& why) {
  return RTC::config::readChoice(text, gps_reads, read, why);
}

}  // namespace

bool readGpsBaud(const std::string& text, speed_t& baud, std::string& why) {
  for (const baud_rate& rate : baud_rates)
    if (text == rate.text) {
      baud = rate.speed;
      return true;
    }
  why = "expected one of";
  for (auto rate = std::begin(baud_rates); rate != std::end(baud_rates); ++rate)
    why += std::string(rate == std::begin(baud_rates) ? " " : ", ") + rate->text;
  return false;
}

std::vector<RTC::config::Key> gpsKeyTable() {
  std::vector<RTC::config::Key> keys = {
      {"gps.device", "/dev/ttyUSB0",
       [](const std::string& value, std::string& why) {
         why = "expected the receiver's device, such as /dev/ttyACM0";
         return !value.empty();
       }},
      RTC::config::keyReadBy("gps.baud", "57600", readGpsBaud),
      RTC::config::keyReadBy("gps.read", "first-line", readGpsRead),
  };
  for (RTC::config::Key& key : rmcKeyTable()) keys.push_back(std::move(key));
  return keys;
}

gps_keys readGpsKeys(const RTC::Properties& config) {
  gps_keys keys;
  std::string why;
  readGpsRead(config.getProperty("gps.read", "first-line"), keys.read, why);
  const rmc_keys rmc = readRmcKeys(config);
  keys.layout = rmc.layout;
  keys.checksum = rmc.checksum;
  keys.device = config.getProperty("gps.device", keys.device);
  readGpsBaud(config.getProperty("gps.baud", "57600"), keys.baud, why);
  return keys;
}
