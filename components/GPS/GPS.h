// GPS: the source of live fixes. Each new order 1 opens the receiver on
// "/dev/ttyUSB0", reads one line, and publishes it as a gpsdata record when
// its status is 'A'; the device is closed again at the end of every cycle.
// The keys (gps_keys.h) choose another device and speed, which line is
// taken and how it is decoded. A device missing at the first order ends the
// component; one that goes later (unplugged) is told each cycle on standard
// error until it is back.
// With gps.read: every-rmc the device stays open from an order 1 to an
// order of another value, and each cycle decodes and publishes, in order,
// every RMC sentence that has come since the last: no flush and no pause
// between cycles. The fixes published so far are the status gps.fixes.
// What the receiver tells of the fix besides RMC, in GGA and GSA (which
// common receivers send, read in the field layout's way whatever the
// layout), is the status fix.satellites, fix.hdop and fix.quality (GGA's
// digit), each empty while unknown; fix.status is the last RMC sentence's
// A or V.
// A network source (gpsd://, tcp://, udp://) is connected at the first
// order 1 and stays so until deactivation (or an order of another value in
// every-rmc): a cycle takes the newest sentence that came (every one in
// every-rmc) and never waits on the network. Its name and state are the
// status receiver.source and receiver.state.
//
// Ports: "in"  RTC::TimedLong  the order (1 reads one line)
//        "out" gpsdata         one record per valid line
#ifndef GPS_GPS_H
#define GPS_GPS_H

#include "BasicDataType.hh"
#include "NavData.hh"
#include "fix_quality.h"
#include "gps_keys.h"
#include "net_receiver.h"
#include "rmc.h"

#include <rtc/rtc.h>

#include <memory>
#include <string>
#include <termios.h>

class GPS : public RTC::DataFlowComponentBase {
 public:
  explicit GPS(RTC::Manager* manager);
  GPS(RTC::Manager* manager, GpsKeys keys);
  // Reads from another device than the keys'; for tests.
  GPS(RTC::Manager* manager, std::string device, GpsKeys keys = {});
  ~GPS() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;

 private:
  // A cycle of gps.read: every-rmc.
  void readEveryRmc();
  // A cycle on a network source.
  void readNetwork();
  void connectNetwork();
  // Opens the receiver and puts the reading settings on it, the flush
  // included; false when it is not there, as said on standard error (and
  // the component ended when it never was).
  bool openDevice();
  // Puts the line's own settings back and closes it.
  void closeDevice();
  // The console account of a line taken, and its fix published when valid.
  void takeLine(const std::string& line, bool taken);
  // One read of one line into m_buf; its length.
  std::size_t readLine();
  // Lines until an RMC sentence, for at most 2 s; false with an empty line
  // in m_buf when none came.
  bool readUntilRmc(std::size_t& length);
  // The fix of a line that is valid in the layout of the keys.
  std::optional<RmcFix> validFix(const std::string& line);
  // Prints and publishes a valid fix.
  void sendFix();
  // The fix's quality and status from any line read, into the status.
  void noteLine(std::string_view line, bool published);

  RTC::TimedLong m_in;
  RTC::InPort<RTC::TimedLong> m_inIn;
  gpsdata m_out;
  RTC::OutPort<gpsdata> m_outOut;

  const GpsKeys m_keys;
  bool m_opened = false;         // the device was there once: a failing open is an unplugged receiver
  bool m_gone = false;           // the last open failed
  bool m_told_layout = false;    // the other-layout warning, once per run
  bool m_told_checksum = false;  // the warning of sentences without a checksum, likewise
  bool m_running = false;        // every-rmc: the last order was 1
  long m_fixes = 0;              // published so far
  QualityTracker m_quality;
  int m_fd = -1;
  struct termios m_oldtio {};  // as found on the device, put back after the read
  struct termios m_newtio {};  // for the read
  char m_buf[256] = {};        // one line of at most 255 bytes and its terminator
  RmcFix m_fix{};
  std::optional<ReceiverSource> m_network;  // gps.device named a network source
  std::unique_ptr<NetReceiver> m_net;       // its connection, while held
};

extern "C" void GPSInit(RTC::Manager* manager);

// What the program is: its help says what it does, its ports and keys.
RTC::config::ProgramInfo GPSProgramInfo();

#endif
