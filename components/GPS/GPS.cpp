#include "GPS.h"

#include "console.h"

#include "nmea/rmc.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// clang-format off
const char* const gps_spec[] = {
    "implementation_id", "GPS",
    "type_name",         "GPS",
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

// The key's speed (57600 baud by default) 8N1 with RTS/CTS, line by line,
// nothing else.
struct termios readingSettings(speed_t baud) {
  struct termios tio;
  std::memset(&tio, 0, sizeof tio);
  tio.c_cflag = baud | CRTSCTS | CS8 | CLOCAL | CREAD;
  cfsetispeed(&tio, baud);
  cfsetospeed(&tio, baud);
  tio.c_iflag = IGNPAR | ICRNL;
  tio.c_oflag = 0;
  tio.c_lflag = ICANON;
  tio.c_cc[VEOF] = 4;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return tio;
}

GpsKeys withDevice(GpsKeys keys, std::string device) {
  keys.device = std::move(device);
  return keys;
}

// The longest a next-rmc read waits for an RMC sentence.
constexpr std::chrono::milliseconds rmc_wait{2000};
// The longest a cycle on a network source waits for a sentence.
constexpr std::chrono::milliseconds network_wait{1000};

const char* const not_connected = "not connected";

}  // namespace

GPS::GPS(RTC::Manager* manager) : GPS(manager, readGpsKeys(manager->config())) {}

GPS::GPS(RTC::Manager* manager, std::string device, GpsKeys keys)
    : GPS(manager, withDevice(std::move(keys), std::move(device))) {}

GPS::GPS(RTC::Manager* manager, GpsKeys keys)
    : RTC::DataFlowComponentBase(manager),
      m_in(),
      m_inIn("in", m_in),
      m_out(),
      m_outOut("out", m_out),
      m_keys(std::move(keys)),
      m_quality(m_keys.checksum) {
  registerPort(*(new RTC::DataInPort("in", m_inIn)));
  registerPort(*(new RTC::DataOutPort("out", m_outOut)));
  setStatus("gps.fixes", "0");
  std::string why;
  if (isNetworkSource(m_keys.device)) m_network = parseReceiverSource(m_keys.device, why);
  if (m_network) {
    setStatus("receiver.source", m_network->text);
    setStatus("receiver.state", not_connected);
  }
}

GPS::~GPS() {
  m_net.reset();
  if (m_fd >= 0) closeDevice();
}

RTC::ReturnCode_t GPS::onInitialize() {
  std::printf("\n********** GPS data acquisition START **********\n");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GPS::onDeactivated(RTC::UniqueId) {
  if (m_fd >= 0) closeDevice();
  if (m_net) {
    m_net.reset();
    setStatus("receiver.state", not_connected);
  }
  m_running = false;
  std::printf("\n********** GPS data acquisition END **********\n");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GPS::onExecute(RTC::UniqueId) {
  if (m_network) {
    readNetwork();
    return RTC::RTC_OK;
  }
  if (m_keys.read == GpsRead::every_rmc) {
    readEveryRmc();
    return RTC::RTC_OK;
  }
  if (!m_inIn.isNew()) return RTC::RTC_OK;
  m_inIn.read();
  if (m_in.data != 1) return RTC::RTC_OK;
  if (!openDevice()) return RTC::RTC_OK;

  std::printf("\n\n***** gpsdata *****\n");
  std::size_t length = 0;
  bool taken = true;
  if (m_keys.read == GpsRead::next_rmc)
    taken = readUntilRmc(length);
  else
    length = readLine();
  takeLine(std::string(m_buf, length), taken);

  closeDevice();
  sleep(1);
  return RTC::RTC_OK;
}

void GPS::readEveryRmc() {
  if (m_inIn.isNew()) {
    m_inIn.read();
    m_running = m_in.data == 1;
  }
  if (!m_running) {
    if (m_fd >= 0) closeDevice();
    return;
  }
  if (m_fd < 0 && !openDevice()) return;
  // In canonical mode each read takes one whole line, and the device is
  // readable only once a whole line has come: every line there now, and
  // none waited for.
  for (;;) {
    pollfd ready{m_fd, POLLIN, 0};
    const int polled = poll(&ready, 1, 0);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return;
    const std::size_t length = readLine();
    if (length == 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // Hung up (unplugged): the next cycle opens it again, or says it is gone.
      closeDevice();
      return;
    }
    if (!nmea::isRmc(std::string_view(m_buf, length))) {
      noteLine(std::string_view(m_buf, length), false);
      continue;
    }
    std::printf("\n\n***** gpsdata *****\n");
    takeLine(std::string(m_buf, length), true);
  }
}

void GPS::connectNetwork() {
  const auto silence = std::chrono::milliseconds(static_cast<long long>(m_keys.silent_seconds * 1000));
  m_net = std::make_unique<NetReceiver>(*m_network, silence, m_keys.read == GpsRead::every_rmc,
                                        [this](const std::string& state) { setStatus("receiver.state", state); });
}

void GPS::readNetwork() {
  if (m_keys.read == GpsRead::every_rmc) {
    if (m_inIn.isNew()) {
      m_inIn.read();
      m_running = m_in.data == 1;
    }
    if (!m_running) {
      if (m_net) {
        m_net.reset();  // its thread ended: nothing tells another state after this
        setStatus("receiver.state", not_connected);
      }
      return;
    }
    if (!m_net) connectNetwork();
    for (const std::string& line : m_net->takeAll()) {
      if (!nmea::isRmc(line)) {
        noteLine(line, false);
        continue;
      }
      std::printf("\n\n***** gpsdata *****\n");
      takeLine(line, true);
    }
    return;
  }
  if (!m_inIn.isNew()) return;
  m_inIn.read();
  if (m_in.data != 1) return;
  if (!m_net) connectNetwork();
  // Nothing in time: the state says why, and the next order asks again.
  std::vector<std::string> others;
  const std::optional<std::string> line = m_net->takeNewest(m_keys.read == GpsRead::next_rmc, network_wait, &others);
  for (const std::string& other : others) noteLine(other, false);
  if (!line) return;
  std::printf("\n\n***** gpsdata *****\n");
  takeLine(*line, true);
  sleep(1);
}

bool GPS::openDevice() {
  const char* const device = m_keys.device.c_str();
  m_fd = open(device, O_RDWR | O_NOCTTY);
  if (m_fd < 0 && !m_opened) {
    // Not there from the start: a receiver that was never plugged in.
    std::perror(device);
    exit();
    return false;
  }
  if (m_fd < 0) {
    // Unplugged during the run: one line a cycle, and the next order tries again.
    std::fprintf(stderr, "GPS: receiver gone: %s: %s; reading again once it is back\n", device, std::strerror(errno));
    m_gone = true;
    sleep(1);
    return false;
  }
  if (m_gone) std::fprintf(stderr, "GPS: receiver back at %s\n", device);
  m_gone = false;
  m_opened = true;

  tcgetattr(m_fd, &m_oldtio);
  m_newtio = readingSettings(m_keys.baud);
  tcflush(m_fd, TCIFLUSH);
  tcsetattr(m_fd, TCSANOW, &m_newtio);
  return true;
}

void GPS::closeDevice() {
  tcsetattr(m_fd, TCSANOW, &m_oldtio);
  close(m_fd);
  m_fd = -1;
}

void GPS::takeLine(const std::string& line, bool taken) {
  std::printf("%s\n", line.c_str());
  std::optional<RmcFix> fix;
  if (taken) fix = validFix(line);
  noteLine(line, fix.has_value());
  if (fix) {
    m_fix = *fix;
    sendFix();
  } else {
    std::printf("***** invalid gpsdata *****\n\n\n");
  }
}

std::size_t GPS::readLine() {
  // One whole line (canonical input); a failed read leaves an empty one.
  ssize_t got = read(m_fd, m_buf, sizeof m_buf - 1);
  std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
  m_buf[length] = '\0';
  return length;
}

bool GPS::readUntilRmc(std::size_t& length) {
  using clock = std::chrono::steady_clock;
  const clock::time_point end = clock::now() + rmc_wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
    // In canonical mode the line is readable once a whole line has come.
    pollfd ready{m_fd, POLLIN, 0};
    const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count()) + 1) : 0;
    if (polled < 0 && errno == EINTR) continue;
    // Even an empty line has its newline: nothing read is a failed or
    // hung-up line, which would be readable at once, again and again.
    if (polled > 0 && (length = readLine()) > 0) {
      if (nmea::isRmc(std::string_view(m_buf, length))) return true;
      noteLine(std::string_view(m_buf, length), false);
      continue;
    }
    // No RMC sentence: an empty line, as a failed read gives.
    m_buf[0] = '\0';
    length = 0;
    return false;
  }
}

std::optional<RmcFix> GPS::validFix(const std::string& line) {
  if (m_keys.layout == RmcLayout::fields) {
    std::optional<RmcFix> fix = decodeRmcFields(line, m_keys.checksum);
    if (!fix && !m_told_checksum && m_keys.checksum == RmcChecksum::required && nmea::isRmc(line) &&
        lacksChecksum(line)) {
      std::fputs(noChecksumWarning("GPS").c_str(), stderr);
      m_told_checksum = true;
    }
    if (!fix || fix->state != 'A') return std::nullopt;
    return fix;
  }
  // Told for every sentence that holds a fix, decoded or not: with wider
  // fields the status leaves column 17 and every line would just be invalid.
  if (!m_told_layout && claimsAFix(line)) {
    if (const std::string fault = fixedLayoutFault(line); !fault.empty()) {
      std::fputs(otherLayoutWarning("GPS", fault).c_str(), stderr);
      m_told_layout = true;
    }
  }
  if (line.size() <= 17 || line[17] != 'A') return std::nullopt;
  return decodeRmc(line);
}

void GPS::sendFix() {
  std::printf("***** effective gpsdata *****\n");
  std::printf("North_latitude:%s  ", m_fix.latitude_text.c_str());
  std::printf("East_longitude:%s  \n", m_fix.longitude_text.c_str());
  std::printf("Angle_direction:%s  ", m_fix.course_text.c_str());
  console::print("Satellite state:%c 有効\n", m_fix.state);

  std::printf("\n********** Data Sending **********\n");
  m_out.data.state = m_fix.state;
  console::print("Satellite state : 有効 %c\n", m_out.data.state);
  m_out.data.north = m_fix.north;
  console::print("北緯         : %lf\n", m_out.data.north);
  m_out.data.east = m_fix.east;
  console::print("東経         : %lf\n", m_out.data.east);
  m_out.data.angle = m_fix.angle;
  console::print("進行方位角度 : %lf\n", m_out.data.angle);
  m_outOut.write();
  setStatus("gps.fixes", std::to_string(++m_fixes));
  std::printf("********** Data Sending END **********\n");
}

void GPS::noteLine(std::string_view line, bool published) {
  if (m_quality.take(line)) {
    const FixQuality& q = m_quality.now();
    char hdop[32] = "";
    if (q.hdop) std::snprintf(hdop, sizeof hdop, "%.2f", *q.hdop);
    setStatus("fix.satellites", q.satellites ? std::to_string(*q.satellites) : "");
    setStatus("fix.hdop", hdop);
    setStatus("fix.quality", q.quality ? std::to_string(*q.quality) : "");
  }
  // A line that is no sentence, or a broken one, says nothing of the fix.
  if (published)
    setStatus("fix.status", "A");
  else if (rmcStatus(line) == 'V')
    setStatus("fix.status", "V");
}

extern "C" void GPSInit(RTC::Manager* manager) {
  RTC::Properties profile(gps_spec);
  manager->registerFactory(profile, RTC::Create<GPS>, RTC::Delete<GPS>);
}
