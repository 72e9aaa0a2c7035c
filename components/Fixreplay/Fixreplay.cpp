#include "Fixreplay.h"

#include "console.h"
#include "line_table.h"
#include "nmea/rmc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// clang-format off
const char* const fixreplay_spec[] = {
    "implementation_id", "Fixreplay",
    "type_name",         "Fixreplay",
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

// Relative to the working directory; read afresh for every order.
const char* const replay_file = "gpsdata-GPRMC";

// Where the replay file is looked for, for messages.
std::string workingDirectory() {
  char* here = getcwd(nullptr, 0);
  std::string path = here != nullptr ? here : "the working directory";
  std::free(here);
  return path;
}

// The replay file for reading, or null when it cannot be replayed, told on
// standard error. Opened without waiting: a FIFO would hold the cycle
// until someone writes to it, and could not be read again anyway.
std::FILE* openReplayFile() {
  const int fd = open(replay_file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  const char* not_file = nullptr;
  if (fd >= 0 && fstat(fd, &info) == 0 && !S_ISREG(info.st_mode))
    not_file = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
  std::FILE* file = fd >= 0 && not_file == nullptr ? fdopen(fd, "r") : nullptr;
  if (file != nullptr) return file;
  const int error = errno;
  if (fd >= 0) close(fd);
  if (not_file != nullptr)
    std::fprintf(stderr, "Fixreplay: replay file \"%s\" in %s %s\n", replay_file, workingDirectory().c_str(), not_file);
  else
    std::fprintf(stderr, "Fixreplay: cannot open replay file \"%s\" in %s: %s\n", replay_file,
                 workingDirectory().c_str(), std::strerror(error));
  return nullptr;
}

}  // namespace

std::vector<RTC::config::Key> fixreplayKeyTable() { return rmcKeyTable(); }

Fixreplay::Fixreplay(RTC::Manager* manager) : Fixreplay(manager, readRmcKeys(manager->config())) {}

Fixreplay::Fixreplay(RTC::Manager* manager, RmcKeys keys)
    : RTC::DataFlowComponentBase(manager), m_in(), m_inIn("in", m_in), m_out(), m_outOut("out", m_out), m_keys(keys) {
  registerPort(*(new RTC::DataInPort("in", m_inIn)));
  registerPort(*(new RTC::DataOutPort("out", m_outOut)));
}

Fixreplay::~Fixreplay() = default;

RTC::ReturnCode_t Fixreplay::onInitialize() {
  std::printf("\n********** GPS data acquisition START **********\n");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Fixreplay::onDeactivated(RTC::UniqueId) {
  std::printf("\n********** GPS data acquisition END **********\n");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Fixreplay::onExecute(RTC::UniqueId) {
  if (!m_inIn.isNew()) return RTC::RTC_OK;
  m_inIn.read();
  if (m_in.data != 1) return RTC::RTC_OK;

  sleep(1);

  std::FILE* file = openReplayFile();
  if (file == nullptr) return RTC::RTC_OK;  // told; the next order tries the file again
  std::vector<std::string> lines = readLineTable(file);
  if (std::ferror(file)) {
    // What was read before the error is still replayed.
    int error = errno;
    std::fprintf(stderr, "Fixreplay: cannot read replay file \"%s\" in %s after %zu lines: %s\n", replay_file,
                 workingDirectory().c_str(), lines.size(), std::strerror(error));
  }
  std::fclose(file);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A receiver's stream holds other sentences between its RMC ones; they
    // take no second of the replay.
    if (m_keys.layout == RmcLayout::fields && !nmea::isRmc(lines[i])) continue;
    sleep(1);
    sendLine(static_cast<int>(i + 1), lines[i]);
  }
  return RTC::RTC_OK;
}

void Fixreplay::sendLine(int number, const std::string& line) {
  std::printf("********** gpsdata line:%d **********\n", number);
  RmcFix fix;
  if (m_keys.layout == RmcLayout::fields) {
    std::optional<RmcFix> read = decodeRmcFields(line, m_keys.checksum);
    if (!read && !m_told_checksum && m_keys.checksum == RmcChecksum::required && lacksChecksum(line)) {
      std::fputs(noChecksumWarning("Fixreplay").c_str(), stderr);
      m_told_checksum = true;
    }
    if (!read) {
      // No position can be taken from it, so nothing is sent.
      std::printf("***** invalid gpsdata *****\n\n");
      return;
    }
    fix = *read;
  } else {
    fix = decodeFixed(number, line);
  }
  // Every line is sent, whatever its status; the word tells which it is.
  console::print(fix.state == 'A' ? "Satellite state:%c 有効\n" : "Satellite state:%c 無効\n", fix.state);

  std::printf("********** Data Sending **********\n");
  m_out.data.state = fix.state;
  std::printf("Satellite_state: %c\n", m_out.data.state);
  m_out.data.north = fix.north;
  console::print("北緯 : %lf\n", m_out.data.north);
  m_out.data.east = fix.east;
  console::print("東経 : %lf\n", m_out.data.east);
  m_out.data.angle = fix.angle;
  console::print("進行方位角度 : %lf\n", m_out.data.angle);
  m_outOut.write();
  std::printf("********** Data Sending END **********\n\n");
}

RmcFix Fixreplay::decodeFixed(int number, const std::string& line) {
  if (!m_told_layout) {
    if (const std::string fault = fixedLayoutFault(line); !fault.empty()) {
      std::fputs(otherLayoutWarning("Fixreplay", "line " + std::to_string(number) + ": " + fault).c_str(), stderr);
      m_told_layout = true;
    }
  }
  return decodeRmc(line);
}

extern "C" void FixreplayInit(RTC::Manager* manager) {
  RTC::Properties profile(fixreplay_spec);
  manager->registerFactory(profile, RTC::Create<Fixreplay>, RTC::Delete<Fixreplay>);
}
