// Fixreplay: stands in for the receiver component GPS when no receiver is
// attached. Each new order 1 replays the recorded sentences of the file
// "gpsdata-GPRMC" in the working directory, one gpsdata record per second.
// The keys rmc.layout and rmc.checksum (rmc_keys.h) say how its lines are
// decoded; with fields, sentences of other types are passed over at once.
//
// Ports: "in"  RTC::TimedLong  the order (1 starts a replay)
//        "out" gpsdata         one record per line of the file
#ifndef FIXREPLAY_FIXREPLAY_H
#define FIXREPLAY_FIXREPLAY_H

#include "BasicDataType.hh"
#include "NavData.hh"
#include "rmc_keys.h"

#include <rtc/rtc.h>

#include <string>
#include <vector>

class Fixreplay : public RTC::DataFlowComponentBase {
 public:
  explicit Fixreplay(RTC::Manager* manager);
  // With the keys given rather than read from the configuration; for tests.
  Fixreplay(RTC::Manager* manager, RmcKeys keys);
  ~Fixreplay() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;

 private:
  // Announces, decodes and publishes one entry of the table.
  void sendLine(int number, const std::string& line);
  // The fixed layout's decoding, with its warning once per run.
  RmcFix decodeFixed(int number, const std::string& line);

  RTC::TimedLong m_in;
  RTC::InPort<RTC::TimedLong> m_inIn;
  gpsdata m_out;
  RTC::OutPort<gpsdata> m_outOut;

  const RmcKeys m_keys;
  bool m_told_layout = false;
  bool m_told_checksum = false;
};

// Fixreplay's configuration keys rmc.layout and rmc.checksum, with their
// defaults and checks, for the program's manager.
std::vector<RTC::config::Key> fixreplayKeyTable();

extern "C" void FixreplayInit(RTC::Manager* manager);

// What the program is: its help says what it does, its ports and keys.
RTC::config::ProgramInfo FixreplayProgramInfo();

#endif
