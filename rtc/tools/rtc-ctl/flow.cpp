#include "flow.h"

#include "commands.h"
#include "record_fields.h"
#include "recording.h"
#include "stop_signals.h"
#include "taps.h"

#include <rtc/client/own_port.h>
#include <rtc/client/records.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <ostream>

namespace rtc_ctl {

using rtc_client::Client;
using rtc_client::Error;
using rtc_client::OwnPort;
using rtc_client::PortKind;
using rtc_client::RemotePort;

namespace {

// An in-port of the system with a writer of rtc-ctl's own joined to it.
struct Target {
  RemotePort port;
  CORBA::TypeCode_var type;
  std::unique_ptr<OwnPort> writer;
  std::string connector_id;
  unsigned long long batch = 0;
};

class Targets {
 public:
  Targets(Client& client, std::string action) : client_(client), action_(std::move(action)) {}
  ~Targets() {
    for (auto& t : targets_) client_.part(t.port, t.connector_id);
  }

  // Finds the in-port and joins a writer to it; `type_id`, when given,
  // must be the port's.
  Target& add(const std::string& address, const std::string& type_id = "") {
    RemotePort port = client_.port(address);
    if (port.info.kind != PortKind::In)
      throw Error(Error::Kind::Refused, action_ + ": " + port.name() + " is an out-port; records go into in-ports");
    if (!type_id.empty() && port.info.repository_id != type_id)
      throw Error(Error::Kind::Refused,
                  action_ + ": " + port.name() + " takes " + port.info.repository_id + ", not " + type_id);
    auto t = std::make_unique<Target>();
    t->type = client_.recordType(port, action_);
    t->writer = std::make_unique<OwnPort>(
        "rtc-ctl", "writer",
        OwnPort::Type{port.info.data_type, port.info.repository_id, CORBA::TypeCode::_duplicate(t->type.in())});
    t->port = port;
    t->connector_id = client_.join(port, t->writer->ref(), action_);
    targets_.push_back(std::move(*t));
    return targets_.back();
  }

  void write(Target& t, const CORBA::Any& record) {
    RTC::Remote::RecordList list;
    list.length(1);
    list[0] = rtc_client::recordBytes(record);
    client_.put(t.port, t.connector_id, ++t.batch, list, action_);
  }

 private:
  Client& client_;
  std::string action_;
  std::deque<Target> targets_;  // stable addresses
};

// The file a recording goes into, the user's alone.
int createPrivate(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Error(Error::Kind::Refused, "cannot write " + file + ": " + std::strerror(errno));
  return fd;
}

void writeAll(int fd, const std::string& text, const std::string& file) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(Error::Kind::Refused, "cannot write " + file + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

// "Waycalc0:in", or "Testcomp0:#1" where the name alone would be ambiguous.
std::string addressOf(Client& client, const RemotePort& port) {
  try {
    client.port(port.name());
    return port.name();
  } catch (const Error& e) {
    if (e.kind() != Error::Kind::Ambiguous) throw;
    return port.info.owner + ":#" + std::to_string(port.info.index);
  }
}

}  // namespace

void printPort(Client& client, const std::string& address, long count, bool json, std::ostream& out) {
  const RemotePort port = client.port(address);
  Taps taps(client, "cannot print " + address);
  taps.add(port);
  for (long n = 0; count == 0 || n < count; ++n) {
    auto a = taps.next();
    if (!a) break;
    const Json record = recordToJson(a->record);
    if (json) {
      out << jsonLine(record) << std::endl;
    } else {
      CORBA::TypeCode_var type = a->record.type();
      out << recordLine(type.in(), record) << std::endl;
    }
  }
}

void injectRecord(Client& client, const std::string& address, const std::vector<std::string>& assignments,
                  std::ostream& out) {
  const std::string action = "cannot inject into " + address;
  Targets targets(client, action);
  Target& t = targets.add(address);
  CORBA::Any record;
  try {
    record = recordFromJson(t.type.in(), assignFields(t.type.in(), assignments));
  } catch (const RecordError& e) {
    throw UsageError(std::string(e.what()) + "\n  the fields of " + t.port.name() + " (" + t.port.info.data_type +
                     "): " + fieldList(fieldsOf(t.type.in())));
  }
  targets.write(t, record);
  out << t.port.name() << " <- " << recordLine(t.type.in(), recordToJson(record)) << "\n";
}

void recordPorts(Client& client, const std::vector<std::string>& addresses, const std::string& file, long count,
                 std::ostream& out) {
  Taps taps(client, "cannot record " + (addresses.size() == 1 ? addresses[0] : std::string("the ports")));
  std::vector<RecordedPort> recorded;
  for (const auto& address : addresses) {
    const RemotePort port = client.port(address);
    RecordedPort r{address, port.info.repository_id, {}};
    if (port.info.kind == PortKind::In) {
      r.targets.push_back(address);
    } else {
      for (const auto& in : client.peersOf(port, "cannot record " + address))
        r.targets.push_back(addressOf(client, in));
    }
    recorded.push_back(r);
    taps.add(port);
  }
  const int fd = createPrivate(file);
  long n = 0;
  try {
    writeAll(fd, recordingHeader(recorded), file);
    const auto start = std::chrono::steady_clock::now();
    for (; count == 0 || n < count; ++n) {
      auto a = taps.next();
      if (!a) break;
      const double offset = std::chrono::duration<double>(a->at - start).count();
      writeAll(fd, recordingLine(offset, recorded[a->port], recordToJson(a->record)), file);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw Error(Error::Kind::Refused, "cannot write " + file + ": " + std::strerror(errno));
  out << "recorded " << n << (n == 1 ? " record" : " records") << " into " << file << "\n";
}

void playFile(Client& client, const std::string& file, double rate, const std::vector<std::string>& into,
              std::ostream& out) {
  std::ifstream in(file);
  if (!in) throw Error(Error::Kind::NotFound, "cannot read " + file + ": " + std::strerror(errno));
  Recording recording = readRecording(in, file);

  // --into replaces where a recorded port's records go.
  std::vector<bool> replaced(recording.ports.size(), false);
  for (const auto& word : into) {
    const auto eq = word.find('=');
    std::size_t i = 0;
    while (i < recording.ports.size() && (eq == std::string::npos || recording.ports[i].name != word.substr(0, eq)))
      ++i;
    if (eq == std::string::npos || eq + 1 == word.size())
      throw UsageError("--into takes RECORDED=IN-PORT, not '" + word + "'");
    if (i == recording.ports.size())
      throw UsageError("--into " + word + ": " + file + " has no recorded port " + word.substr(0, eq));
    if (!replaced[i]) recording.ports[i].targets.clear();
    replaced[i] = true;
    recording.ports[i].targets.push_back(word.substr(eq + 1));
  }

  const std::string action = "cannot play " + file;
  Targets targets(client, action);
  std::vector<std::vector<Target*>> to(recording.ports.size());
  for (std::size_t i = 0; i < recording.ports.size(); ++i) {
    const auto& p = recording.ports[i];
    if (p.targets.empty())
      throw Error(Error::Kind::NotFound, action + ": " + p.name +
                                             " had no connections when it was recorded; name in-ports with --into " +
                                             p.name + "=IN-PORT");
    for (const auto& t : p.targets) to[i].push_back(&targets.add(t, p.type_id));
  }

  // Every record made before the first is written, so a bad line writes nothing.
  std::vector<std::vector<CORBA::Any>> made;
  for (const auto& r : recording.records) {
    made.emplace_back();
    for (Target* t : to[r.port]) {
      try {
        made.back().push_back(recordFromJson(t->type.in(), r.record));
      } catch (const RecordError& e) {
        throw RecordingError(file + ":" + std::to_string(r.line) + ": " + e.what());
      }
    }
  }

  const auto start = std::chrono::steady_clock::now();
  const double first = recording.records.empty() ? 0 : recording.records[0].offset;
  std::size_t played = 0;
  for (std::size_t k = 0; k < recording.records.size(); ++k) {
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>((recording.records[k].offset - first) / rate));
    if (stopRequested(due - std::chrono::steady_clock::now())) break;
    for (std::size_t j = 0; j < made[k].size(); ++j) targets.write(*to[recording.records[k].port][j], made[k][j]);
    ++played;
  }
  out << "played " << played << (played == 1 ? " record" : " records") << " of " << file << "\n";
}

}  // namespace rtc_ctl
