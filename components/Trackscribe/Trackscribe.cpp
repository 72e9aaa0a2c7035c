#include "Trackscribe.h"

#include "log_append.h"
#include "log_times.h"
#include "track_times.h"

#include <console.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// clang-format off
static const char* const trackscribe_spec[] = {
    "implementation_id", "Trackscribe",
    "type_name",         "Trackscribe",
    "description",       "Console output component",
    "version",           "1.0",
    "vendor",            "MyName",
    "category",          "example",
    "activity_type",     "DataFlowComponent",
    "max_instance",      "10",
    "language",          "C++",
    "lang_type",         "compile",
    nullptr};
// clang-format on

static const char log_name[] = "datalog.txt";
// The time each line was logged, kept beside the log (track_times.h).
static const char times_name[] = "datalog.txt.times";

// Where the log is, for messages: the working directory can be anywhere.
static std::string pathHere(const char* name) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) std::strcpy(cwd, ".");
  return std::string(cwd) + "/" + name;
}

static std::string logPath() { return pathHere(log_name); }

// What went wrong with the log and where, for whoever reads standard error;
// the console account on standard output stays as it is.
static void reportLogFailure(const char* what, int err) {
  std::fprintf(stderr, "Trackscribe: %s %s: %s\n", what, logPath().c_str(), std::strerror(err));
}

// The generated record type has no constructor: value-initialise it so that
// the record starts as zero.
Trackscribe::Trackscribe(RTC::Manager* manager) : Trackscribe(manager, readTrackLogKeys(manager->config())) {}

Trackscribe::Trackscribe(RTC::Manager* manager, TrackLogKeys keys)
    : RTC::DataFlowComponentBase(manager), m_in(), m_inIn("in", m_in), keys_(keys) {
  registerPort(*(new RTC::DataInPort("in", m_inIn)));
  // Every fix in order: the port's queue is as long as the layer's queues.
  if (keys_.every_fix) {
    const unsigned long length =
        std::strtoul(manager->config().getProperty("dataport.queue_length", "64").c_str(), nullptr, 10);
    m_inIn.readAsQueue(length > 0 ? length : 64);
  }
  publishLosses("");
  setStatus("track_log.logged", "0");
}

Trackscribe::~Trackscribe() = default;

RTC::ReturnCode_t Trackscribe::onInitialize() { return RTC::RTC_OK; }

void Trackscribe::keep(int i) {
  Satellite_state[i] = m_in.data.state;
  North_latitude[i] = m_in.data.north;
  East_longitude[i] = m_in.data.east;
  Angle[i] = m_in.data.angle;
}

RTC::ReturnCode_t Trackscribe::onExecute(RTC::UniqueId /*ec_id*/) {
  if (keys_.every_fix) {
    logEveryFix();
    return RTC::RTC_OK;
  }
  if (!m_inIn.isNew()) return RTC::RTC_OK;
  const auto taken = std::chrono::steady_clock::now();
  m_inIn.read();
  keep(0);

  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A receiver's cycle lasts more than the pause: wait on for its next fix,
  // or every cycle would compare a fix with itself and log nothing.
  // Deactivation or exit ends the wait at once.
  if (!m_inIn.isNew()) m_inIn.waitNew(taken + std::chrono::seconds(5) - std::chrono::steady_clock::now());

  // The newest fix, new or not: the same one when none came in time.
  m_inIn.read();
  keep(1);

  // Exact comparison; a NaN equals nothing, so a fix holding one is logged.
  if (North_latitude[1] == North_latitude[0] && East_longitude[1] == East_longitude[0]) return RTC::RTC_OK;

  if (!save()) exit();
  return RTC::RTC_OK;
}

void Trackscribe::logEveryFix() {
  // A queue read hands out the oldest fix not read yet.
  while (m_inIn.isNew()) {
    m_inIn.read();
    keep(1);
    // Exact comparison, as in a cycle of two readings; NaN is always logged.
    if (logged_ > 0 && North_latitude[1] == North_latitude[0] && East_longitude[1] == East_longitude[0]) continue;
    const long before = logged_;
    if (!save()) {
      exit();
      return;
    }
    if (logged_ > before) keep(0);
  }
}

bool Trackscribe::save() {
  const LogFile log = openLog(log_name);
  if (log.fd < 0) {
    console::line("can't open datalog.txt");
    if (log.kind != nullptr)  // "DIR/datalog.txt is a FIFO, not a file"
      std::fprintf(stderr, "Trackscribe: %s\n", refusalText(logPath(), log).c_str());
    else
      reportLogFailure("cannot open", log.err);
    // A log never opened in this run is the wrong one: the component ends.
    // One that was is out of reach for a while (its disk read-only, its
    // mode changed): the fix is lost, the next one tries again.
    if (!opened_) return false;
    lose(refusalText(log_name, log), "the next fix tries the log again");
    return true;
  }
  opened_ = true;
  fpout = log.fd;

  console::line("********** Data Saving **********");
  console::print("Satellite_state : %c\n", m_in.data.state);
  console::print("North_latitude  : %lf\n", m_in.data.north);
  console::print("East_longitude  : %lf\n", m_in.data.east);
  // The whole line in one write, so a full disk cannot leave half of it.
  const auto now = std::chrono::system_clock::now();
  int err = appendLine(fpout, logLine(m_in.data.north, m_in.data.east));
  // The record's line number, counted while the log is still open.
  const long line = err == 0 ? lines_.linesTo(fpout, lseek(fpout, 0, SEEK_CUR)) : 0;
  console::print("Angle           : %lf\n", m_in.data.angle);
  if (::close(fpout) != 0 && err == 0) err = errno;
  fpout = -1;
  if (err != 0) {
    reportLogFailure("could not write the fix to", err);
    lose(failureText(err), "the log ends with its last whole line");
  } else {
    keepTime(line, now);
    setStatus("track_log.logged", std::to_string(++logged_));
    if (failing_) {
      std::fprintf(stderr, "Trackscribe: writing %s again after %ld fixes lost\n", log_name, lost_);
      failing_ = false;
      publishLosses("");
    }
  }

  console::line("********** Data Saving END ******\n");
  return true;
}

void Trackscribe::keepTime(long line, std::chrono::system_clock::time_point time) {
  const std::string path = pathHere(times_name);
  // No line number (the log could not be read back): no time, and the
  // times file is left as it is.
  const TimeWritten written =
      line > 0 ? appendTime(path.c_str(), line, time) : TimeWritten{"the track log's lines could not be counted", 0};
  if (written.stale > 0)
    std::fprintf(stderr,
                 "Trackscribe: %s ran to line %ld, past this record's line %ld of the track log: the log was cut "
                 "or replaced, its times start over\n",
                 path.c_str(), written.stale, line);
  if (!written.error.empty() && !times_failing_)
    std::fprintf(stderr, "Trackscribe: the time of line %ld is not kept: %s; the track log has the fix\n", line,
                 written.error.c_str());
  else if (written.error.empty() && times_failing_)
    std::fprintf(stderr, "Trackscribe: writing %s again from line %ld\n", path.c_str(), line);
  times_failing_ = !written.error.empty();
}

void Trackscribe::lose(const std::string& why, const char* then) {
  ++lost_;
  failing_ = true;
  std::fprintf(stderr, "Trackscribe: %ld fixes lost; %s\n", lost_, then);
  publishLosses(why);
}

void Trackscribe::publishLosses(const std::string& why) {
  setStatus("track_log.lost", std::to_string(lost_));
  setStatus("track_log.error", why);
}

extern "C" void TrackscribeInit(RTC::Manager* manager) {
  RTC::Properties profile(trackscribe_spec);
  manager->registerFactory(profile, RTC::Create<Trackscribe>, RTC::Delete<Trackscribe>);
}
