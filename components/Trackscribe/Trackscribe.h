// Trackscribe: the track log. Each cycle with a new fix takes that fix,
// waits one second (and on for the next fix, five seconds in all, when none
// came), takes the newest fix again, and when the position differs between
// the two appends it to "datalog.txt" in the working directory and shows
// the fix on the console. A log it cannot open the first time ends the
// component; once it has had the log in this run, a fix it cannot write
// is lost, counted, and the next one tries again.
// With track_log.every_fix: yes (track_log_keys.h) the in-port is read as
// a queue: each cycle takes every fix that has come, in order, with no
// pause, and logs each whose position differs from the last one logged.
// The fixes logged so far are the status track_log.logged. Beside the log,
// "datalog.txt.times" holds the UTC time at which each line was logged.
#ifndef TRACKSCRIBE_TRACKSCRIBE_H
#define TRACKSCRIBE_TRACKSCRIBE_H

#include <rtc/rtc.h>

#include "NavData.hh"
#include "log_times.h"
#include "track_log_keys.h"

#include <chrono>
#include <string>

class Trackscribe : public RTC::DataFlowComponentBase {
 public:
  explicit Trackscribe(RTC::Manager* manager);
  Trackscribe(RTC::Manager* manager, TrackLogKeys keys);
  ~Trackscribe() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 protected:
  gpsdata m_in;
  RTC::InPort<gpsdata, RTC::RingBuffer> m_inIn;

 private:
  // A cycle of track_log.every_fix: yes.
  void logEveryFix();
  // Copies the bound record into element i of the readings.
  void keep(int i);
  // Appends the fix of the second reading to the log and shows it; false
  // when the log cannot be opened the first time in this run.
  bool save();
  // The time of log line `line` in the times file; a failure is said once
  // until a time is written again.
  void keepTime(long line, std::chrono::system_clock::time_point time);
  // One more fix lost, `why`; said on standard error with what comes `then`.
  void lose(const std::string& why, const char* then);
  // The losses so far on the component's status, where navsys reads them:
  // track_log.lost, the count, and track_log.error, why the last record
  // was lost ("disk full", "Permission denied"), empty once one is written
  // again.
  void publishLosses(const std::string& why);

  const TrackLogKeys keys_;
  // The two readings of the running cycle: [0] before the pause, [1] after;
  // with every_fix [0] is the last fix logged, [1] the one read.
  char Satellite_state[2] = {0, 0};
  double North_latitude[2] = {0, 0};
  double East_longitude[2] = {0, 0};
  double Angle[2] = {0, 0};
  int fpout = -1;    // the log, open for one record
  long lost_ = 0;    // fixes that could not be written, in all
  long logged_ = 0;  // fixes written, in all
  bool failing_ = false;
  bool opened_ = false;  // the log was opened once in this run
  LineCounter lines_;    // the log's lines, for the times file
  bool times_failing_ = false;
};

extern "C" void TrackscribeInit(RTC::Manager* manager);

// What the program is: its help says what it does, its ports and keys.
RTC::config::ProgramInfo TrackscribeProgramInfo();

#endif
