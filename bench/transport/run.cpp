/*
 * Measures the port, raw omniORB, DDS, iceoryx and the kernel's floors in interleaved rounds, and
 * prints a table and ratios. run() first starts what lasts for the whole run, the port's readers
 * and the RouDi daemon, and gives each System a measure function or a reason to skip it. Each
 * round flattens the figures into a map by name and index, and a skipped or failed system gets an
 * empty map, so that ratio() can pair systems round by round. The measure functions refer to the
 * sandbox, the options and the Transport objects, which must stay in place until the rounds end.
 */
#include "run.h"

#include "bench_type.h"
#include "dds.h"
#include "figures.h"
#include "iox.h"
#include "machine.h"
#include "stats.h"

#include <rtc/Config.h>

#include "support/sandbox.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

namespace bench {
namespace {

using namespace std::chrono_literals;

// startReaders letters the readers 'A' to 'P' from this, and flatten and the table name fanout16
// outright, so a change here has to reach them too.
constexpr int kReaders = 16;  // the most the fan-out joins
const char kInterfaceKey[] = "dataport.interface_type";

// One round of one system: each figure's values by "name.index", the
// fan-out's as "fanoutN.index".
using Round = std::map<std::string, double>;

// The writer's CPU per reader beyond the first (16 readers against 1), in
// a round that has both.
const char kExtraReader[] = "fanout.extra";

// A hop of 12.5, 30 and 1000 becomes hop.0, hop.1 and hop.2. For fanout the first value is the
// reader count and moves into the name: 4, 2.1, 0 becomes fanout4.0 = 2.1 and fanout4.1 = 0. No
// figures give an empty map, which stands for a failed round.
Round flatten(const std::vector<Figure>& figures) {
  Round out;
  for (const Figure& f : figures) {
    std::string name = f.name;
    std::size_t first = 0;
    if (name == "fanout" && !f.values.empty()) {
      name += std::to_string(static_cast<int>(f.values[0]));
      first = 1;
    }
    for (std::size_t i = first; i < f.values.size(); ++i) out[name + "." + std::to_string(i - first)] = f.values[i];
  }
  // With 4 us for one reader and 34 us for sixteen, the 15 further readers cost (34 - 4) / 15 = 2
  // us each.
  auto one = out.find("fanout1.0"), sixteen = out.find("fanout16.0");
  if (one != out.end() && sixteen != out.end()) out[kExtraReader] = (sixteen->second - one->second) / 15;
  return out;
}

// The round loop calls measure only when skipped is empty and measure is set.
struct System {
  std::string label;
  // Runs one round; an empty result means failure, with the reason in why.
  std::function<std::vector<Figure>(std::string& why)> measure;
  std::string skipped;        // why it is not measured at all
  std::vector<Round> rounds;  // one per round, empty where it failed
  std::string failure;        // why its last failed round failed

  // Rounds without the key are left out, so positions here do not match round numbers. ratio()
  // therefore goes to rounds itself.
  std::vector<double> series(const std::string& key) const {
    std::vector<double> out;
    for (const Round& r : rounds)
      if (auto it = r.find(key); it != r.end()) out.push_back(it->second);
    return out;
  }
  // One round with figures is enough; a system that failed in some rounds still counts.
  bool measured() const {
    for (const Round& r : rounds)
      if (!r.empty()) return true;
    return false;
  }
};

// bench_system's last fix-to-block p99, from the figures it leaves in
// docs/performance.tsv (the run scripts work from the tree's top), or n/a.
std::string lastFixToBlock() {
  std::ifstream in("docs/performance.tsv");
  const std::string mark = "# fix-to-block p99 ms\t";
  // rfind from position 0 can match only at the start of a line, so this is a prefix test. A file
  // that cannot be opened gives no lines and ends in n/a.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(mark, 0) == 0) return line.substr(mark.size());
  return "n/a";
}

// The pointer goes into the vector, so it holds only while no system is added. Null stands for a
// system without figures, which ratio() prints as n/a.
const System* measuredSystem(const std::vector<System>& systems, const std::string& label) {
  for (const System& s : systems)
    if (s.label == label && s.measured()) return &s;
  return nullptr;
}

// Median over the rounds of a's figure over b's, round by round.
std::string ratio(const System* a, const System* b, const std::string& key) {
  if (a == nullptr || b == nullptr) return "n/a";
  // Dividing within a round lets load that hits both systems cancel out. With a at 10, 20, 30 and
  // b at 10, 10, 20 the ratios are 1, 2 and 1.5, so the result is 1.50, where the medians alone
  // would give 20 / 10 = 2.
  std::vector<double> ratios;
  for (std::size_t r = 0; r < a->rounds.size() && r < b->rounds.size(); ++r) {
    auto x = a->rounds[r].find(key), y = b->rounds[r].find(key);
    // A round counts only when both systems have the figure and b's is above zero, which also
    // keeps the division defined.
    if (x != a->rounds[r].end() && y != b->rounds[r].end() && y->second > 0) ratios.push_back(x->second / y->second);
  }
  if (ratios.empty()) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", median(ratios));
  return text;
}

// The median over the rounds, with `decimals` after the point.
std::string cell(const System& s, const std::string& key, int decimals, double scale = 1, const char* unit = "") {
  // The scale applies after the median: a lost share of 0.012 with scale 100, one decimal and unit
  // " %" prints as "1.2 %". A figure the system does not have prints as "-".
  const std::vector<double> v = s.series(key);
  if (v.empty()) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, median(v) * scale, unit);
  return text;
}

// The sender role splits the reader names at commas again, so a name must not contain one.
std::string join(const std::vector<std::string>& words, const char* between) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

// Our data port on one transport: its readers, started once, and a writer
// process a round.
struct Transport {
  std::string value;  // of dataport.interface_type; empty: the layer's default
  std::string tag;    // in the component types' names
  // Kept running across the rounds and stopped at the end of run().
  std::vector<support::Process> readers;
  std::vector<std::string> names;  // the readers' instances
  // Where the reader's code takes the records (--code-sink's mode), and its
  // keys; empty: at the port, with as many readers as the fan-out joins.
  std::string code;
  std::vector<std::string> code_keys;
};

// The rows of the reader's code: one reader each, through shared memory.
struct CodeRow {
  // run() looks up two of these rows by this text, so a changed label has to change there too, or
  // their ratios turn into n/a.
  const char* label;
  // Passed to --code-sink, where main takes "data_driven" and "queue" by name and anything else,
  // such as "wait", as waitNew.
  const char* mode;
  // Must differ from row to row and from "Shm" and "Corba": it goes into the readers' names and
  // their .ior files, which share one sandbox.
  const char* tag;
  std::vector<std::string> keys;
};
const CodeRow kCodeRows[] = {
    {"reader's code, data-driven", "data_driven", "Dd", {"-o", "exec_cxt.type:data_driven"}},
    {"reader's code, waitNew", "wait", "Wait", {}},
    {"reader's code, waitNew, spin 50 us", "wait", "Spin", {"-o", "exec_cxt.spin:50"}},
    {"reader's code, queue read", "queue", "Queue", {"-o", "dataport.read:queue"}},
};

// Builds a flat argument list. For "corba_cdr" it is -o logger.log_level:warn -o
// dataport.interface_type:corba_cdr and then the user's options, which already hold their own
// "-o". An empty type leaves the choice to the layer.
std::vector<std::string> layerArgs(const RunOptions& options, const std::string& interface_type) {
  std::vector<std::string> args{"-o", "logger.log_level:warn"};
  if (!interface_type.empty()) args.insert(args.end(), {"-o", std::string(kInterfaceKey) + ":" + interface_type});
  args.insert(args.end(), options.layer.begin(), options.layer.end());
  return args;
}

// Starts the readers; empty, or why they did not start.
std::string startReaders(support::Sandbox& box, const RunOptions& options, Transport& t) {
  const std::string self = selfPath();
  for (int i = 0; i < (t.code.empty() ? kReaders : 1); ++i) {
    // With the tag "Shm" the types run from SinkShmA to SinkShmP. A type of its own for each
    // reader keeps the instance names, SinkShmA0 and so on, and the .ior files apart.
    const std::string type = "Sink" + t.tag + static_cast<char>('A' + i);
    t.names.push_back(type + "0");
    std::vector<std::string> args{"--sink", type, box.file(t.names.back() + ".ior")};
    // The same arguments with the mode put in front, in the order main reads them for --code-sink.
    if (!t.code.empty()) args = {"--code-sink", t.code, type, box.file(t.names.back() + ".ior")};
    const std::vector<std::string> layer = layerArgs(options, t.value);
    args.insert(args.end(), layer.begin(), layer.end());
    args.insert(args.end(), t.code_keys.begin(), t.code_keys.end());
    t.readers.push_back(box.start(self, args));
  }
  // All are started before the first wait, so they come up side by side. When one fails, the
  // others stay in t.readers, where the end of the run stops them.
  for (support::Process& reader : t.readers)
    if (!reader.waitForOutput("ready", 60s))
      return "a reader did not start: " + lastLine(reader.output(support::Stream::Err));
  return "";
}

// One round of a role process; with `agreed`, also the transport its
// connection agreed on.
std::vector<Figure> roleRound(support::Sandbox& box, const std::vector<std::string>& args, std::string& why,
                              std::string* agreed = nullptr) {
  // Runs this same program again; the first argument selects the role in main.
  const auto r = box.run(selfPath(), args, {}, 120s);
  if (r.code != 0) {
    why = "exit code " + std::to_string(r.code) + ": " + lastLine(r.err);
    return {};
  }
  // The prefix with its space is 15 characters long, so "interface_type shared_memory" leaves
  // "shared_memory". parseFigures drops that line by itself, as it holds no number.
  if (agreed != nullptr) {
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("interface_type ", 0) == 0) *agreed = line.substr(15);
  }
  return parseFigures(r.out);
}

void printTable(const std::vector<System>& systems) {
  std::printf(
      "| system | one hop at 1 kHz, median / p99 (us) | ping-pong, half round trip (us) | throughput 1->1 "
      "(records/s) | lost | reader CPU per record (us) | writer CPU per record, 1 / 4 / 16 readers (us) |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const System& s : systems) {
    // A system without a single good round gets no row here, but a line with its reason below the
    // table. One that failed in some rounds appears in both.
    if (!s.measured()) continue;
    std::printf("| %s | %s / %s | %s | %s | %s | %s | %s / %s / %s |\n", s.label.c_str(), cell(s, "hop.0", 1).c_str(),
                cell(s, "hop.1", 1).c_str(), cell(s, "pingpong.0", 1).c_str(), cell(s, "throughput.0", 0).c_str(),
                cell(s, "throughput.1", 1, 100, " %").c_str(), cell(s, "throughput.2", 2).c_str(),
                cell(s, "fanout1.0", 1).c_str(), cell(s, "fanout4.0", 1).c_str(), cell(s, "fanout16.0", 1).c_str());
  }
  // What each reader beyond the first costs the writer, round by round.
  std::string extra;
  for (const System& s : systems) {
    std::vector<double> per_reader;
    for (const Round& r : s.rounds)
      if (r.count(kExtraReader) != 0) per_reader.push_back(r.at(kExtraReader));
    // Systems without a fan-out, such as the floors, have no such figure and are left out of the
    // line.
    if (per_reader.empty()) continue;
    char text[96];
    std::snprintf(text, sizeof text, "%s%s %.1f us", extra.empty() ? "" : "; ", s.label.c_str(), median(per_reader));
    extra += text;
  }
  if (!extra.empty()) std::printf("writer CPU per reader beyond the first (16 readers against 1): %s\n", extra.c_str());
  for (const System& s : systems) {
    if (!s.skipped.empty())
      std::printf("%s: skipped: %s\n", s.label.c_str(), s.skipped.c_str());
    else if (!s.measured())
      std::printf("%s: failed in every round: %s\n", s.label.c_str(), s.failure.c_str());
    else if (!s.failure.empty())
      std::printf("%s: failed in a round: %s\n", s.label.c_str(), s.failure.c_str());
  }
}

// A round of our port: a writer process joined to the transport's readers.
std::function<std::vector<Figure>(std::string&)> portRound(support::Sandbox& box, const RunOptions& options,
                                                           const Transport& t) {
  // Holds references and not copies, so the sandbox, the options and the Transport must outlive
  // the function and must not move. Each call starts a new writer against the readers already
  // running.
  return [&box, &options, &t](std::string& why) {
    std::vector<std::string> args{"--sender", t.code.empty() ? "port" : "code", "Writer" + t.tag, box.dir(),
                                  join(t.names, ",")};
    const std::vector<std::string> layer = layerArgs(options, t.value);
    args.insert(args.end(), layer.begin(), layer.end());
    // Stays empty when the writer reports no transport; a row that asked for one by name then
    // fails the round.
    std::string agreed;
    std::vector<Figure> figures = roleRound(box, args, why, &agreed);
    // Figures of another transport than the row's are not the row's.
    if (!figures.empty() && !t.value.empty() && agreed != t.value) {
      why = "asked for " + t.value + ", the connection agreed on " + (agreed.empty() ? "nothing" : agreed);
      return std::vector<Figure>{};
    }
    return figures;
  };
}

}  // namespace

int run(const RunOptions& options) {
  try {
    // Taken before any process starts, so that the comparison at the end spans the whole run.
    const std::string load_before = loadAverage();
    const MachineTicks ticks_before = machineTicks();
    // Declared before the vectors and the daemon that hold processes started in it, so it is
    // destroyed after them.
    support::Sandbox box;

    // Our port on each transport the layer offers.
    std::vector<Transport> transports;
    std::vector<System> systems;
    // Without the key the shared-memory row is skipped, and the CORBA row asks for no transport
    // and checks none.
    const bool selectable = RTC::config::defaults().hasKey(kInterfaceKey);
    transports.push_back({selectable ? "shared_memory" : "", "Shm", {}, {}, "", {}});
    transports.push_back({selectable ? "corba_cdr" : "", "Corba", {}, {}, "", {}});
    systems.push_back({"our port, shared memory", {}, {}, {}, {}});
    systems.push_back({"our port, CORBA", {}, {}, {}, {}});
    if (!selectable) {
      systems[0].skipped = std::string("the layer has no key ") + kInterfaceKey + " (CORBA is its only transport)";
      transports.erase(transports.begin());
    }
    Transport* first = nullptr;
    for (Transport& t : transports) {
      // Chosen by tag and not by position: the erase above may move Corba to the front of
      // transports, while systems keeps both rows.
      System& system = systems[t.tag == "Shm" ? 0 : 1];
      system.skipped = startReaders(box, options, t);
      if (!system.skipped.empty()) continue;
      // The raw writer below borrows the readers of the first transport that started. The pointer
      // stays good because transports does not change after this.
      if (first == nullptr) first = &t;
      system.measure = portRound(box, options, t);
    }
    if (first == nullptr) {
      std::fprintf(stderr, "bench_transport: no reader of ours started: %s\n", systems[1].skipped.c_str());
      return 1;
    }

    systems.push_back({"raw omniORB oneway", {}, {}, {}, {}});
    systems.back().measure = [&box, &options, first](std::string& why) {
      std::vector<std::string> args{"--sender", "raw", "RawWriter", box.dir(), join(first->names, ",")};
      // No transport is asked for, since the raw call does not go through the port.
      const std::vector<std::string> layer = layerArgs(options, "");
      args.insert(args.end(), layer.begin(), layer.end());
      return roleRound(box, args, why);
    };

    systems.push_back({"Cyclone DDS (ddsperf)", {}, {}, {}, {}});
    const std::string ddsperf = findDdsperf();
    if (ddsperf.empty()) {
      systems.back().skipped = "ddsperf is not installed (bench/setup installs Debian's cyclonedds-tools)";
    } else {
      // Gives 1 to 200, which leaves out DDS's default domain 0: process 12345 has the remainder
      // 145 and gets domain 146.
      const int domain = 1 + static_cast<int>(getpid() % 200);  // apart from other runs
      // The path and the domain are captured by value because the domain's scope ends before the
      // rounds begin.
      systems.back().measure = [&box, ddsperf, domain](std::string& why) {
        return ddsRound(box, ddsperf, domain, why);
      };
    }

    systems.push_back({"iceoryx (WaitSet)", {}, {}, {}, {}});
    // Has to live until the rounds are over, as the iceoryx peers of each round need the daemon.
    std::unique_ptr<support::Process> roudi;
    // The reason goes straight into skipped, here and in startRoudi, so a missing program or
    // daemon turns the row into a skipped one.
    const std::string iox_peer = findIoxPeer(systems.back().skipped);
    if (!iox_peer.empty()) roudi = startRoudi(box, systems.back().skipped);
    if (roudi) {
      systems.back().measure = [&box, iox_peer](std::string& why) { return ioxRound(box, iox_peer, why); };
    }

    for (const auto& [kind, label] : {std::pair{"pipe", "floor: pipe"}, std::pair{"unix", "floor: Unix socket"},
                                      std::pair{"tcp", "floor: loopback TCP"}}) {
      systems.push_back({label, {}, {}, {}, {}});
      systems.back().measure = [&box, kind = std::string(kind)](std::string& why) {
        return roleRound(box, {"--floor", kind}, why);
      };
    }

    // The reader's code, after the rows above so that their places stay.
    std::vector<Transport> code_transports;
    // The measure functions keep references to these elements. Without the reserve, a later
    // push_back could move them and leave the earlier references dangling.
    code_transports.reserve(std::size(kCodeRows));
    // Marks where the rows of the reader's code begin, for the comparison after the table.
    const std::size_t first_code = systems.size();
    for (const CodeRow& row : kCodeRows) {
      code_transports.push_back({"shared_memory", row.tag, {}, {}, row.mode, row.keys});
      systems.push_back({row.label, {}, {}, {}, {}});
      if (!selectable) {
        systems.back().skipped = std::string("the layer has no key ") + kInterfaceKey;
        continue;
      }
      systems.back().skipped = startReaders(box, options, code_transports.back());
      if (systems.back().skipped.empty()) systems.back().measure = portRound(box, options, code_transports.back());
    }

    // Interleaved: every system once a round, starting one further each round.
    for (int round = 0; round < options.rounds; ++round) {
      std::fprintf(stderr, "bench_transport: round %d of %d\n", round + 1, options.rounds);
      for (std::size_t i = 0; i < systems.size(); ++i) {
        // With 12 systems, the last turn of round 1 gives (11 + 1) % 12 = 0: the system that led
        // round 0 now comes last. No system keeps a fixed neighbour in time at the start or end of
        // a round.
        System& s = systems[(i + static_cast<std::size_t>(round)) % systems.size()];
        if (!s.skipped.empty() || !s.measure) {
          // The empty entry keeps index r the same round in each system, which ratio() depends on.
          s.rounds.emplace_back();
          continue;
        }
        std::string why;
        s.rounds.push_back(flatten(s.measure(why)));
        if (s.rounds.back().empty()) {
          // Overwritten by each failure, so the last reason is the one printed below the table.
          s.failure = why.empty() ? "no figures" : why;
          std::fprintf(stderr, "bench_transport: %s: %s\n", s.label.c_str(), s.failure.c_str());
        }
      }
    }

    // All readers get the signal before the first wait, so they shut down together and not one
    // after another.
    for (std::vector<Transport>* group : {&transports, &code_transports})
      for (Transport& t : *group)
        for (support::Process& reader : t.readers)
          if (reader.running()) reader.signal(SIGTERM);
    for (std::vector<Transport>* group : {&transports, &code_transports})
      for (Transport& t : *group)
        for (support::Process& reader : t.readers) reader.waitForExit(5s);
    if (roudi) roudi->terminate(5s);

    std::printf("transport: %d rounds, interleaved; gpsdata records (40 bytes), between two processes\n",
                options.rounds);
    printTable(systems);
    std::printf("one hop on ddsperf is half its round trip at 1 kHz; the lost share is of the records written\n");
    std::printf("load average before: %s, after: %s (%ld CPUs)\n", load_before.c_str(), loadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%s\n", describeMachine(ticks_before, machineTicks()).c_str());

    // The port's side of the ratios below: shared memory when it has figures, else CORBA. Null
    // when neither has, and the ratios then read n/a.
    const System* port = systems[0].measured() ? &systems[0] : systems[1].measured() ? &systems[1] : nullptr;
    const System* raw = measuredSystem(systems, "raw omniORB oneway");
    const System* dds = measuredSystem(systems, "Cyclone DDS (ddsperf)");
    const System* iox = measuredSystem(systems, "iceoryx (WaitSet)");
    const System* pipe = measuredSystem(systems, "floor: pipe");
    std::printf("against the pipe floor: latency port/pipe %s; pingpong port/pipe %s\n",
                ratio(port, pipe, "hop.0").c_str(), ratio(port, pipe, "pingpong.0").c_str());
    std::printf("transport: latency port/dds %s port/raw %s; pingpong port/dds %s; throughput port/dds %s\n",
                ratio(port, dds, "hop.0").c_str(), ratio(port, raw, "hop.0").c_str(),
                ratio(port, dds, "pingpong.0").c_str(), ratio(port, dds, "throughput.0").c_str());
    // What the reader's code gets against what the port gets, in the same rounds.
    const System* shm = systems[0].measured() ? &systems[0] : nullptr;
    // These rows ask for shared memory, so they are set against that row alone, without falling
    // back to CORBA.
    for (std::size_t i = first_code; i < systems.size(); ++i) {
      const System* code = systems[i].measured() ? &systems[i] : nullptr;
      std::printf("%s against the port: hop %s, p99 %s; pingpong %s; seen %s, lost %s against %s\n",
                  systems[i].label.c_str(), ratio(code, shm, "hop.0").c_str(), ratio(code, shm, "hop.1").c_str(),
                  ratio(code, shm, "pingpong.0").c_str(), ratio(code, shm, "throughput.0").c_str(),
                  code ? cell(*code, "throughput.1", 1, 100, " %").c_str() : "-",
                  shm ? cell(*shm, "throughput.1", 1, 100, " %").c_str() : "-");
    }
    std::printf(
        "against iceoryx: latency port/iox %s, p99 port/iox %s; pingpong port/iox %s; throughput port/iox %s; "
        "writer CPU per extra reader port/iox %s port/dds %s\n",
        ratio(port, iox, "hop.0").c_str(), ratio(port, iox, "hop.1").c_str(), ratio(port, iox, "pingpong.0").c_str(),
        ratio(port, iox, "throughput.0").c_str(), ratio(port, iox, kExtraReader).c_str(),
        ratio(port, dds, kExtraReader).c_str());
    // The reader's code is measured by its own rows where the bench has
    // them, the fix in the block by bench_system's last run.
    const System* code = measuredSystem(systems, "reader's code, waitNew");
    // The flow line takes hop and ping-pong from the waitNew row, and the records seen per second
    // from this one.
    const System* queue = measuredSystem(systems, "reader's code, queue read");
    std::printf(
        "flow: hop code/iox %s; pingpong code/iox %s; seen code/iox %s; fanout port/dds %s; fix-to-block p99 "
        "%s ms\n",
        ratio(code, iox, "hop.0").c_str(), ratio(code, iox, "pingpong.0").c_str(),
        ratio(queue, iox, "throughput.0").c_str(), ratio(port, dds, kExtraReader).c_str(), lastFixToBlock().c_str());
    // Success depends on our port alone: another system may be skipped or fail without changing
    // the exit code.
    return port != nullptr ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_transport: %s\n", e.what());
    return 1;
  }
}

}  // namespace bench
