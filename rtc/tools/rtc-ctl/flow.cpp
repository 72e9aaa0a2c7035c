/*
 * Carries records between ports, the terminal and recording files. The reading commands resolve
 * their ports, hand them to a Taps object and loop on next() until a count, a time limit or a stop
 * signal ends them. The writing commands join a writer of the tool's own to each in-port through
 * Targets and put typed records over that connection. Records become JSON for text and files, and
 * are made from JSON again before they are written. Checks come first: recordPorts resolves its
 * ports before it empties the file, and playFile builds its records before it writes one.
 */
#include "flow.h"

#include "commands.h"
#include "record_fields.h"
#include "rate_window.h"
#include "recording.h"
#include "stop_signals.h"
#include "taps.h"

#include <rtc/client/own_port.h>
#include <rtc/client/records.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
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
  // Number of the last batch put on this connection. It is raised before use, so the first batch
  // is 1.
  unsigned long long batch = 0;
};

// Keeps a command's writers joined for as long as it runs. The destructor parts them, so a throw
// halfway through adding several ports still undoes the joins already made. The client is held by
// reference and must outlive this object.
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
    // Play passes the recorded type id here, so a recording cannot go into a port of another type.
    // Inject passes none and builds its record from the port's own type.
    if (!type_id.empty() && port.info.repository_id != type_id)
      throw Error(Error::Kind::Refused,
                  action_ + ": " + port.name() + " takes " + port.info.repository_id + ", not " + type_id);
    // Built aside and appended last: if recordType() or join() throws, the list holds no unjoined
    // target for the destructor to part.
    auto t = std::make_unique<Target>();
    t->type = client_.recordType(port, action_);
    t->writer = std::make_unique<OwnPort>(
        "rtc-ctl", "writer",
        OwnPort::Type{port.info.data_type, port.info.repository_id, CORBA::TypeCode::_duplicate(t->type.in())});
    t->port = port;
    t->connector_id = client_.join(port, t->writer->ref(), action_);
    // Callers keep the returned reference, and playFile its address, across later add() calls. A
    // deque's push_back leaves its elements where they are; a vector's could move them.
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
  // O_TRUNC empties an existing file at this point, so callers finish the checks that may fail
  // before they come here.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Error(Error::Kind::Refused, "cannot write " + file + ": " + std::strerror(errno));
  return fd;
}

// write() may take less than it is given, so the loop goes on from `done`: if 60 of 100 bytes were
// taken, the next call offers the 40 from byte 60. A call that a signal cut short before it wrote
// anything is repeated.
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
  // The lookup is made only to learn whether the name is enough by itself. Ambiguity leads to the
  // owner and index form; other errors go to the caller.
  try {
    client.port(port.name());
    return port.name();
  } catch (const Error& e) {
    if (e.kind() != Error::Kind::Ambiguous) throw;
    return port.info.owner + ":#" + std::to_string(port.info.index);
  }
}

}  // namespace

namespace {

// "2026-12-21T15:40:02.123456Z"
std::string utcText(std::chrono::system_clock::time_point at) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(us / 1000000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[48];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  // The fraction goes where strftime stopped, padded to six digits: 1234 microseconds past the
  // second give ".001234Z".
  std::snprintf(text + n, sizeof text - n, ".%06lldZ", static_cast<long long>(us % 1000000));
  return text;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// Asks about the process's standard error itself, whatever stream the caller writes its progress
// to.
bool onTerminal() { return isatty(STDERR_FILENO) == 1; }

// A line that the next one overwrites, on a terminal.
void progress(std::ostream& err, const std::string& text) { err << "\r" << text << "\033[K" << std::flush; }

}  // namespace

void printPort(Client& client, const std::string& address, long count, bool json, ArrivalTime time, std::ostream& out) {
  const RemotePort port = client.port(address);
  Taps taps(client, "cannot print " + address);
  taps.add(port);
  // Relative times count from here, once the port has been added, and on the steady clock, so a
  // change of the system time does not disturb them.
  const auto began = std::chrono::steady_clock::now();
  for (long n = 0; count == 0 || n < count; ++n) {
    auto a = taps.next();
    // No deadline was given, so an empty result means a stop signal and not a quiet port.
    if (!a) break;
    const Json record = recordToJson(a->record);
    if (json) {
      // Beside the record's own members, first: the record keeps its tm.
      Json line = Json::object();
      line["received"] = utcText(a->wall);
      for (const auto& [key, value] : record.items()) line[key] = value;
      // Flushed for each record, so that a program reading through a pipe sees it as it arrives.
      out << jsonLine(line) << std::endl;
      continue;
    }
    if (time == ArrivalTime::Relative) out << secondsText(std::chrono::duration<double>(a->at - began).count()) << " ";
    if (time == ArrivalTime::Utc) out << utcText(a->wall) << " ";
    // type() hands over a reference of its own, which the _var releases.
    CORBA::TypeCode_var type = a->record.type();
    out << recordLine(type.in(), record) << std::endl;
  }
}

// One loop both collects arrivals and prints: next() waits no longer than the next line's due
// time, and coming back empty is the cue to print. Only printed lines count towards `lines`.
void hzPort(Client& client, const std::string& address, double window, long lines, double limit, std::ostream& out) {
  const RemotePort port = client.port(address);
  Taps taps(client, "cannot count " + address);
  taps.add(port);
  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - began).count(); };
  std::deque<double> arrivals;
  auto next_line = began + std::chrono::seconds(1);
  for (long n = 0; (lines == 0 || n < lines) && !stopRequested();) {
    // Tested before each wait as well, because a record that arrives skips the test further down
    // and a busy port could otherwise run past the limit.
    if (limit > 0 && seconds(Clock::now()) >= limit) break;
    const auto end = began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    if (auto a = taps.next(limit > 0 ? std::min(next_line, end) : next_line)) {
      arrivals.push_back(seconds(a->at));
      continue;
    }
    // An empty result has three causes: a stop signal, the limit, or a line that is due. Only the
    // last goes on to print.
    if (stopRequested() || (limit > 0 && Clock::now() >= end)) break;
    const double now = seconds(Clock::now());
    while (!arrivals.empty() && arrivals.front() < now - window) arrivals.pop_front();
    // Early on, the window is not yet full: 3.02 s into a window of 10 the figures cover 3.02 s,
    // shown as 3; from 10 s on it stays 10.
    const double shown = std::min(window, now);
    out << rateLine(rateOf(std::vector<double>(arrivals.begin(), arrivals.end())), std::round(shown * 10) / 10)
        << std::endl;
    ++n;
    // Counted from the last due time and not from now, so a line printed late does not delay those
    // after it.
    next_line += std::chrono::seconds(1);
  }
}

void injectRecord(Client& client, const std::string& address, const std::vector<std::string>& assignments,
                  const InjectHow& how, std::ostream& out) {
  const std::string action = "cannot inject into " + address;
  Targets targets(client, action);
  Target& t = targets.add(address);
  // The field list comes from the port's type, so the port is found and joined before the words
  // are checked. Both usage errors below end with this list.
  const std::string fields =
      "\n  the fields of " + t.port.name() + " (" + t.port.info.data_type + "): " + fieldList(fieldsOf(t.type.in()));
  if (assignments.empty() && !how.force)
    throw UsageError("inject names at least one FIELD=VALUE (--force writes a record of zeros)" + fields);
  CORBA::Any record;
  try {
    record = recordFromJson(t.type.in(), assignFields(t.type.in(), assignments, how.force));
  } catch (const RecordError& e) {
    throw UsageError(std::string(e.what()) + fields);
  }
  // Converted back from the finished record, so the line shows what will be written and not merely
  // what was typed.
  const std::string line = t.port.name() + " <- " + recordLine(t.type.in(), recordToJson(record));
  if (how.rate <= 0) {
    targets.write(t, record);
    out << line << "\n";
    return;
  }
  out << line << ", " << how.rate << " a second" << std::endl;
  const auto began = std::chrono::steady_clock::now();
  long n = 0;
  for (; how.count == 0 || n < how.count; ++n) {
    // Each due time is reckoned from the start, so delays do not add up: at 50 a second, record n
    // = 2 is due 40 ms after the first.
    const auto due = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(static_cast<double>(n) / how.rate));
    // This call is also the wait between records: it ends early, with true, on a stop signal.
    if (stopRequested(due - std::chrono::steady_clock::now())) break;
    targets.write(t, record);
  }
  // Reached after a stop signal too. The loop breaks before the write, so n counts only records
  // that were written.
  out << "wrote " << n << (n == 1 ? " record" : " records") << " into " << t.port.name() << "\n";
}

void recordPorts(Client& client, const std::vector<std::string>& addresses, const std::string& file, long count,
                 std::ostream& out, std::ostream& err) {
  Taps taps(client, "cannot record " + (addresses.size() == 1 ? addresses[0] : std::string("the ports")));
  std::vector<RecordedPort> recorded;
  for (const auto& address : addresses) {
    const RemotePort port = client.port(address);
    RecordedPort r{address, port.info.repository_id, {}};
    // The header keeps where the records went, for play to send them there again: an in-port is
    // its own target, an out-port has the in-ports connected to it now. An out-port without
    // connections gets an empty list, and play then asks for --into.
    if (port.info.kind == PortKind::In) {
      r.targets.push_back(address);
    } else {
      for (const auto& in : client.peersOf(port, "cannot record " + address))
        r.targets.push_back(addressOf(client, in));
    }
    // This list and the taps must grow in the same order, since a->port is used below as an index
    // into `recorded`.
    recorded.push_back(r);
    taps.add(port);
  }
  // Created only after the ports were resolved, so a mistyped port name does not wipe an earlier
  // recording.
  const int fd = createPrivate(file);
  long n = 0;
  try {
    writeAll(fd, recordingHeader(recorded), file);
    std::string what;
    for (const auto& r : recorded) what += (what.empty() ? "" : ", ") + r.name + " (" + r.type_id + ")";
    err << "rtc-ctl: recording " << what << " into " << file << " until "
        << (count > 0 ? std::to_string(count) + (count == 1 ? " record" : " records") + " or Ctrl-C" : "Ctrl-C")
        << std::endl;
    const bool terminal = onTerminal();
    const auto start = std::chrono::steady_clock::now();
    for (; count == 0 || n < count; ++n) {
      auto a = taps.next();
      if (!a) break;
      const double offset = std::chrono::duration<double>(a->at - start).count();
      // Each line goes straight to the descriptor with no buffer in between, so records already
      // written are not lost if the tool ends abruptly.
      writeAll(fd, recordingLine(offset, recorded[a->port], recordToJson(a->record)), file);
      if (terminal) progress(err, std::to_string(n + 1) + " recorded, " + secondsText(offset) + " s");
    }
    if (terminal) err << "\n";
  } catch (...) {
    ::close(fd);
    throw;
  }
  // close() can report a write that failed late, so its result is checked before success is
  // announced.
  if (::close(fd) != 0) throw Error(Error::Kind::Refused, "cannot write " + file + ": " + std::strerror(errno));
  out << "recorded " << n << (n == 1 ? " record" : " records") << " into " << file << "\n";
}

namespace {

Recording readRecordingFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw Error(Error::Kind::NotFound, "cannot read " + file + ": " + std::strerror(errno));
  return readRecording(in, file);
}

}  // namespace

void describeFile(const std::string& file, std::ostream& out) {
  out << recordingSummary(readRecordingFile(file), file);
}

// Works in stages: read the file, apply --into, join the targets, build the records, skip to
// --start, then play. A failure in an earlier stage throws before any record is written.
bool playFile(Client& client, const std::string& file, const PlayHow& how, std::ostream& out, std::ostream& err) {
  Recording recording = readRecordingFile(file);
  const std::vector<std::string>& into = how.into;

  // --into replaces where a recorded port's records go.
  std::vector<bool> replaced(recording.ports.size(), false);
  for (const auto& word : into) {
    const auto eq = word.find('=');
    std::size_t i = 0;
    // A word without '=' stops the search at once and is refused just below, before i is used.
    while (i < recording.ports.size() && (eq == std::string::npos || recording.ports[i].name != word.substr(0, eq)))
      ++i;
    if (eq == std::string::npos || eq + 1 == word.size())
      throw UsageError("--into takes RECORDED=IN-PORT, not '" + word + "'");
    if (i == recording.ports.size())
      throw UsageError("--into " + word + ": " + file + " has no recorded port " + word.substr(0, eq));
    // Only the first word for a port clears its recorded targets; later ones add to it.
    // "A:out=B:in" and "A:out=C:in" together send A:out's records to both.
    if (!replaced[i]) recording.ports[i].targets.clear();
    replaced[i] = true;
    recording.ports[i].targets.push_back(word.substr(eq + 1));
  }

  const std::string action = "cannot play " + file;
  Targets targets(client, action);
  // Runs parallel to recording.ports. An in-port named under two recorded ports is joined twice,
  // with a writer for each.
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
  // made[k][j] is record k for target j of its port, the order the play loop relies on. Each
  // target gets a record of its own, built with the type code of its port.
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

  // --start: the records from that many seconds after the first.
  const double first = recording.records.empty() ? 0 : recording.records[0].offset;
  // Offsets are measured from the first record, not from zero: with offsets 2.0, 2.5 and 4.0 and a
  // start of 1, play begins at the third.
  std::size_t from = 0;
  while (from < recording.records.size() && recording.records[from].offset - first < how.start) ++from;
  const std::size_t total = recording.records.size() - from;
  // An empty recording is no error and plays nothing; a start beyond the last record is refused.
  if (total == 0 && !recording.records.empty())
    throw UsageError("--start " + secondsText(how.start) + " is past the end of " + file + " (" +
                     secondsText(recording.records.back().offset - first) + " s)");
  const bool terminal = onTerminal();
  std::size_t played = 0, rounds = 0;
  bool stopped = false;
  // Runs at least once. The test on `total` keeps --loop from spinning without end on an empty
  // recording.
  do {
    // Each round has its own start, so its first record is due at once, with no pause after the
    // round before.
    const auto start = std::chrono::steady_clock::now();
    const double at = total == 0 ? 0 : recording.records[from].offset;
    played = 0;
    for (std::size_t k = from; k < recording.records.size(); ++k) {
      // With a rate of 2, a record made 3 s after the first one played is due after 1.5 s.
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>((recording.records[k].offset - at) / how.rate));
      if (stopRequested(due - std::chrono::steady_clock::now())) {
        stopped = true;
        break;
      }
      for (std::size_t j = 0; j < made[k].size(); ++j) targets.write(*to[recording.records[k].port][j], made[k][j]);
      ++played;
      if (terminal)
        progress(err, "played " + std::to_string(played) + " of " + std::to_string(total) +
                          (how.loop ? ", round " + std::to_string(rounds + 1) : std::string()));
    }
    // Only complete rounds count; `played` starts again in each round and so tells how far the
    // interrupted one came.
    if (!stopped) ++rounds;
  } while (how.loop && !stopped && total > 0);
  // The progress text has no newline of its own, so this puts the summary on a fresh line.
  if (terminal) err << "\n";
  const std::string round_text =
      rounds == 0 ? "" : ", after " + std::to_string(rounds) + (rounds == 1 ? " round" : " rounds");
  if (stopped)
    out << "played " << played << " of " << total << " (interrupted)" << (how.loop ? round_text : "") << "\n";
  else
    out << "played " << played << (played == 1 ? " record" : " records") << " of " << file << "\n";
  return !stopped;
}

}  // namespace rtc_ctl
