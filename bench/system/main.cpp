// bench_system: the whole system on the replay, panel offscreen, in a
// temporary run directory with a private name server. Measures the time
// to come up and to the first fix, the CPU time of every process idle and
// running, their peak memory, the period of the replay, and how long the
// system takes to go down in several states; prints a
// table and, with --figures FILE, writes the per-program figures for the
// plot (bench_plot). Then, on GPS reading a pseudo-terminal of the
// bench's, the time from each sentence written to its fix in the block. Arguments after "--" go to navsys up, e.g.
// "-- -o exec_cxt.periodic.rate:5".
#include "probe.h"
#include "procs.h"

#include "machine.h"
#include "nmea/rmc.h"
#include "processes.h"
#include "shm_gps.h"
#include "support/name_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <rtc/client/client.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

double monotonic() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

const char* const kComponents[] = {"Fixreplay0", "Navbridge0", "Waycalc0", "Trackscribe0"};

struct Run {
  std::string dir;
  std::string nameserver;
  std::unique_ptr<support::Process> navsys;
  std::unique_ptr<rtc_client::Client> client;
  volatile SHM_PARAM* block = nullptr;
  double started = 0;     // navsys up was started
  double all_active = 0;  // every component ACTIVE, seconds after start
};

std::vector<std::string> navsys_extra;

// `receiver`: GPS reads that device instead of Fixreplay replaying.
void bringUp(Run& run, const support::TempDir& tmp, const std::string& name, bool start,
             const std::string& receiver = "") {
  run.dir = tmp.file("run-" + name);
  run.nameserver = "127.0.0.1:" + std::to_string(support::freePort());
  std::vector<std::string> args{"up", "--run-dir", run.dir, "--nameserver", run.nameserver, "--no-picture"};
  if (start) args.push_back("--start");
  if (!receiver.empty()) args.insert(args.end(), {"--receiver", receiver});
  args.insert(args.end(), navsys_extra.begin(), navsys_extra.end());
  run.client = std::make_unique<rtc_client::Client>(std::vector<std::string>{run.nameserver});
  run.started = monotonic();
  run.navsys =
      std::make_unique<support::Process>(tmp.path(), BIN_navsys, args, support::Env{{"QT_QPA_PLATFORM", "offscreen"}});
  // Every component bound and active, polled often enough for a figure in tens of ms.
  const bool up = support::waitUntil(
      [&] {
        try {
          int active = 0;
          for (const auto& entry : run.client->list()) {
            for (const char* c : kComponents)
              if ((receiver.empty() || std::string(c) != "Fixreplay0" ? entry.name == c : entry.name == "GPS0") &&
                  entry.state == rtc_client::State::Active)
                ++active;
          }
          return active == 4;
        } catch (const rtc_client::Error&) {
          return false;
        }
      },
      60s, 20ms);
  if (!up) throw std::runtime_error("the system did not come up within 60 s:\n" + run.navsys->describe());
  run.all_active = monotonic() - run.started;
  if (!run.navsys->waitForOutput("up in", 30s))
    throw std::runtime_error("navsys did not say it was up:\n" + run.navsys->describe());
  const key_t key = ftok((run.dir + "/" + SHM_KEY_PATH).c_str(), SHM_KEY_ID);
  const int id = key == -1 ? -1 : shmget(key, 0, 0);
  void* at = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1))
    throw std::runtime_error("no shared block in " + run.dir + ": " + std::strerror(errno));
  run.block = static_cast<volatile SHM_PARAM*>(at);
}

// Seconds until the block holds a fix, measured from `from`; -1 on time-out.
double waitForFix(const Run& run, double from, double timeout) {
  const double end = monotonic() + timeout;
  while (monotonic() < end) {
    if (run.block->state != 0) return monotonic() - from;
    sleepSeconds(0.002);
  }
  return -1;
}

void takeDown(Run& run) {
  if (run.block != nullptr) shmdt(const_cast<SHM_PARAM*>(run.block));
  run.block = nullptr;
  run.navsys->signal(SIGTERM);
  if (!run.navsys->waitForExit(90s)) std::fprintf(stderr, "bench_system: navsys up did not end within 90 s\n");
}

// Seconds from the signal (SIGTERM, as Ctrl-C or navsys down would give)
// to navsys up's end, with the system in the state that `prepare` makes.
double timeTakeDown(const support::TempDir& tmp, const std::string& name, const std::string& receiver,
                    const std::function<void(Run&)>& prepare) {
  Run run;
  bringUp(run, tmp, name, true, receiver);
  prepare(run);
  if (run.block != nullptr) shmdt(const_cast<SHM_PARAM*>(run.block));
  run.block = nullptr;
  const double from = monotonic();
  run.navsys->signal(SIGTERM);
  const std::optional<int> code = run.navsys->waitForExit(90s);
  const double seconds = monotonic() - from;
  if (code != std::optional<int>(0))
    std::fprintf(stderr, "bench_system: the take-down (%s) ended with %s\n", name.c_str(),
                 code ? std::to_string(*code).c_str() : "no end within 90 s");
  return seconds;
}

// The pid of the name server navsys started for `run`, from its state file.
pid_t nameServerOf(const Run& run) {
  const auto state = navsys::readState(run.dir + "/navsys.state");
  if (state)
    for (const navsys::Process& p : state->processes)
      if (p.role == navsys::Role::NameServer) return p.id.pid;
  throw std::runtime_error("navsys started no name server in " + run.dir);
}

// Seconds that `navsys down` takes from its start to its end, with the
// system in the state that `prepare` makes after the first fix.
double timeDown(const support::TempDir& tmp, const std::string& name, const std::function<void(Run&)>& prepare) {
  Run run;
  bringUp(run, tmp, name, true);
  if (waitForFix(run, run.started, 30) < 0) throw std::runtime_error("no fix before navsys down (" + name + ")");
  prepare(run);
  shmdt(const_cast<SHM_PARAM*>(run.block));
  run.block = nullptr;
  const double from = monotonic();
  const support::RunResult down = support::run(tmp.path(), BIN_navsys, {"down", "--run-dir", run.dir}, {}, 90s);
  const double seconds = monotonic() - from;
  if (down.code != 0)
    std::fprintf(stderr, "bench_system: navsys down (%s) ended with %d:\n%s", name.c_str(), down.code,
                 down.err.c_str());
  if (!run.navsys->waitForExit(30s))
    std::fprintf(stderr, "bench_system: navsys up (%s) did not end after navsys down\n", name.c_str());
  return seconds;
}

// The latitude of sentence `i` of the fix-to-block run: each its own, in
// position units (1e-5 arc minutes) north of 35 degrees.
long long sentenceLatitude(std::size_t i) { return 35 * nmea::units_per_degree + 100 * static_cast<long long>(i); }

// Milliseconds from each of `fixes` sentences written to the receiver's
// terminal to its fix in the block: GPS on a pseudo-terminal of the
// bench's, sentences ten a second as a receiver sends them, each told by
// its latitude, the block watched without a pause.
std::vector<double> fixToBlock(const support::TempDir& tmp, std::size_t fixes) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  Run run;
  bringUp(run, tmp, "fix-to-block", true, ptsname(terminal));
  const std::size_t sentences = 20 * fixes + 100;
  std::vector<std::atomic<double>> written(sentences);
  for (auto& w : written) w = -1;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::size_t i = 0; i < sentences && !done; ++i) {
      nmea::rmc fix;
      fix.latitude = sentenceLatitude(i);
      fix.longitude = 139 * nmea::units_per_degree;
      fix.date = "211226";
      fix.time.second = static_cast<int>(i % 60);
      const std::string line = nmea::formatRmc(fix);
      written[i] = monotonic();
      if (write(terminal, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      sleepSeconds(0.1);
    }
  });
  std::vector<double> ms;
  double last = run.block->north;
  const double end = monotonic() + 3.0 * static_cast<double>(fixes) + 30;
  while (ms.size() < fixes && monotonic() < end) {
    const double north = run.block->north;
    if (north == last) continue;
    const double seen = monotonic();
    last = north;
    const double i = std::round((north * nmea::units_per_degree - sentenceLatitude(0)) / 100);
    if (i >= 0 && i < static_cast<double>(sentences) && written[static_cast<std::size_t>(i)] >= 0)
      ms.push_back(1000 * (seen - written[static_cast<std::size_t>(i)]));
  }
  done = true;
  writer.join();
  takeDown(run);
  close(terminal);
  if (ms.size() < fixes)
    std::fprintf(stderr, "bench_system: %zu of %zu fixes reached the block from the terminal\n", ms.size(), fixes);
  return ms;
}

// The value below which `share` of `values` lie.
double quantile(std::vector<double> values, double share) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

struct Row {
  std::string program;
  int processes = 0;
  double idle_cpu = 0, running_cpu = 0;  // seconds
  double idle_runs = 0;                  // times its threads were put on a CPU while idle
  double hwm_mb = 0, rss_mb = 0;
};

bool isComponent(const std::string& program) {
  for (const char* c : kComponents)
    if (program + "0" == c) return true;
  return program == "rtc-manager";
}

}  // namespace

int main(int argc, char** argv) {
  double idle_s = 30, running_s = 30;
  int lines = 60;
  int fixes = 60;
  std::string figures;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "bench_system: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--idle")
      idle_s = std::atof(value());
    else if (arg == "--running")
      running_s = std::atof(value());
    else if (arg == "--lines")
      lines = std::atoi(value());
    else if (arg == "--fixes")
      fixes = std::atoi(value());
    else if (arg == "--figures")
      figures = value();
    else if (arg == "--") {
      navsys_extra.assign(argv + i + 1, argv + argc);
      break;
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--idle S] [--running S] [--lines N] [--fixes N] [--figures FILE] [-- NAVSYS-UP-OPTIONS]\n",
          argv[0]);
      return 2;
    }
  }
  if (!(idle_s > 0) || !(running_s > 0) || lines < 2 || fixes < 1) {
    std::fprintf(stderr,
                 "bench_system: --idle and --running want seconds above 0, --lines at least 2, --fixes at least 1\n");
    return 2;
  }
  if (!bench::becomeSubreaper())
    std::fprintf(stderr, "bench_system: cannot become a subreaper; seghold and the panel may be missed\n");
  try {
    support::TempDir tmp;
    const bench::MachineTicks machine_before = bench::machineTicks();

    // 1. navsys up --start: to all active, and to the first fix.
    Run quick;
    bringUp(quick, tmp, "start", true);
    const double quick_fix = waitForFix(quick, quick.started, 30);
    takeDown(quick);

    // The take-down in three states: inside a replay, a receiver that
    // sends nothing (a terminal nobody writes to), a component stopped.
    const double down_replay = timeTakeDown(tmp, "down-replay", "", [](Run& r) {
      if (waitForFix(r, r.started, 30) < 0) throw std::runtime_error("no fix before the take-down");
    });
    const int silent = posix_openpt(O_RDWR | O_NOCTTY);
    if (silent < 0 || grantpt(silent) != 0 || unlockpt(silent) != 0)
      throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const double down_silent = timeTakeDown(tmp, "down-silent", ptsname(silent), [](Run&) { sleepSeconds(2); });
    close(silent);
    const double down_stopped = timeTakeDown(tmp, "down-stopped", "", [](Run& r) {
      if (waitForFix(r, r.started, 30) < 0) throw std::runtime_error("no fix before the take-down");
      kill(static_cast<pid_t>(r.client->profile("Waycalc0").pid), SIGSTOP);
    });

    // navsys down in five states: running, navsys up itself stopped, the
    // name server stopped, a component stopped, Navbridge stopped.
    auto stopComponent = [](const char* instance) {
      return [instance](Run& r) { kill(static_cast<pid_t>(r.client->profile(instance).pid), SIGSTOP); };
    };
    const double downs[] = {
        timeDown(tmp, "down-running", [](Run&) {}),
        timeDown(tmp, "down-up-stopped", [](Run& r) { kill(r.navsys->pid(), SIGSTOP); }),
        timeDown(tmp, "down-names-stopped", [](Run& r) { kill(nameServerOf(r), SIGSTOP); }),
        timeDown(tmp, "down-waycalc-stopped", stopComponent("Waycalc0")),
        timeDown(tmp, "down-bridge-stopped", stopComponent("Navbridge0")),
    };

    // 2. navsys up, then START from here: idle, running, replay period, memory.
    Run run;
    bringUp(run, tmp, "bench", false);
    if (!bench::startProbe(argv[0], run.nameserver, 1000)) return 1;
    run.client->waitForComponent("ReplayProbe0", 20);
    run.client->connect("Fixreplay0:out", "ReplayProbe0:in");
    sleepSeconds(2);  // past the bring-up's own work

    auto processes = bench::descendants();
    auto idle_before = bench::cpuSnapshot(processes);
    sleepSeconds(idle_s);
    auto idle_after = bench::cpuSnapshot(processes);

    run.client->activate("ReplayProbe0");
    const double start = monotonic();
    run.block->on = 1;  // START, as the panel and navsys --start press it
    auto running_before = bench::cpuSnapshot(processes);
    const double start_fix = waitForFix(run, start, running_s);
    sleepSeconds(std::max(0.0, start + running_s - monotonic()));
    auto running_after = bench::cpuSnapshot(processes);
    const double running_span = monotonic() - start;

    const bool enough = support::waitUntil([&] { return bench::probeArrivals().size() >= std::size_t(lines) + 1; },
                                           std::chrono::seconds(lines + 30), 100ms);
    std::vector<Row> rows;
    std::map<std::string, std::size_t> index;
    for (const auto& p : processes) {
      if (!index.count(p.program)) {
        index[p.program] = rows.size();
        rows.push_back(Row{p.program});
      }
      Row& row = rows[index[p.program]];
      ++row.processes;
      row.idle_cpu += idle_after[p.pid].seconds - idle_before[p.pid].seconds;
      row.idle_runs += idle_after[p.pid].runs - idle_before[p.pid].runs;
      row.running_cpu += running_after[p.pid].seconds - running_before[p.pid].seconds;
      row.hwm_mb = std::max(row.hwm_mb, bench::statusKb(p.pid, "VmHWM") / 1024.0);
      row.rss_mb = std::max(row.rss_mb, bench::statusKb(p.pid, "VmRSS") / 1024.0);
    }
    bench::stopProbe();
    support::waitUntil(
        [&] {
          try {
            for (const auto& e : run.client->list())
              if (e.name == "ReplayProbe0") return false;
            return true;
          } catch (const rtc_client::Error&) {
            return true;
          }
        },
        10s, 50ms);
    takeDown(run);

    // The replay's rhythm.
    const auto arrivals = bench::probeArrivals();
    double mean = 0, worst = 0;
    const int periods = std::min<int>(lines, static_cast<int>(arrivals.size()) - 1);
    for (int i = 0; i < periods; ++i) {
      const double d = arrivals[i + 1] - arrivals[i];
      mean += d;
      worst = std::max(worst, std::fabs(d - 1.0));
    }
    if (periods > 0) mean /= periods;

    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.program < b.program; });
    double idle_total = 0, running_total = 0;
    std::printf("%-12s %5s %14s %12s %10s %17s %9s %9s\n", "program", "procs", "idle CPU %core", "idle runs/s",
                "us per run", "running CPU %core", "VmHWM MB", "VmRSS MB");
    for (const Row& r : rows) {
      idle_total += r.idle_cpu;
      running_total += r.running_cpu;
      std::printf("%-12s %5d %14.3f %12.1f %10.1f %17.3f %9.1f %9.1f%s\n", r.program.c_str(), r.processes,
                  100 * r.idle_cpu / idle_s, r.idle_runs / idle_s,
                  r.idle_runs > 0 ? 1e6 * r.idle_cpu / r.idle_runs : 0.0, 100 * r.running_cpu / running_span, r.hwm_mb,
                  r.rss_mb,
                  isComponent(r.program) ? (r.hwm_mb < 15 ? "  (goal < 15 MB: met)" : "  (goal < 15 MB: MISSED)") : "");
    }
    std::printf("%-12s %5s %14.3f %12s %10s %17.3f   (idle goal: under 1 %% of one core: %s)\n", "whole system", "",
                100 * idle_total / idle_s, "", "", 100 * running_total / running_span,
                100 * idle_total / idle_s < 1 ? "met" : "MISSED");
    std::printf("idle over %.0f s, running over %.1f s after START; %s\n", idle_s, running_span,
                bench::describeMachine(machine_before, bench::machineTicks()).c_str());
    std::printf(
        "navsys up -> all components active: %.2f s (with --start: %.2f s); goal under 3 s beyond the"
        " 1 s pause of Navbridge's start: %s\n",
        run.all_active, quick.all_active, std::max(run.all_active, quick.all_active) < 4 ? "met" : "MISSED");
    std::printf(
        "navsys up --start -> first fix in the block: %.2f s; START -> first fix: %.2f s"
        " (the replay's own pauses: 1 s before the file is read, 1 s before each line)\n",
        quick_fix, start_fix);
    std::printf(
        "replay period over %d lines: mean %.4f s (%+.2f ms), worst deviation %.2f ms%s; goal: mean within"
        " 5 ms of 1 s: %s\n",
        periods, mean, 1000 * (mean - 1), 1000 * worst, enough ? "" : " (fewer lines than asked)",
        std::fabs(mean - 1) < 0.005 ? "met" : "MISSED");
    std::printf(
        "take-down, SIGTERM to the end of navsys up: inside a replay %.2f s, a receiver that sends nothing %.2f s,"
        " Waycalc stopped (SIGSTOP) %.2f s; goal under 3 s in each: %s\n",
        down_replay, down_silent, down_stopped,
        std::max({down_replay, down_silent, down_stopped}) < 3 ? "met" : "MISSED");
    std::printf(
        "navsys down, from its start to its end: running %.2f s, navsys up stopped (SIGSTOP) %.2f s, the name"
        " server stopped %.2f s, Waycalc stopped %.2f s, Navbridge stopped %.2f s; goal under 3 s in each: %s\n",
        downs[0], downs[1], downs[2], downs[3], downs[4],
        *std::max_element(std::begin(downs), std::end(downs)) < 3 ? "met" : "MISSED");
    const bench::MachineTicks fixes_before = bench::machineTicks();
    const std::vector<double> to_block = fixToBlock(tmp, static_cast<std::size_t>(fixes));
    const double p99 = quantile(to_block, 0.99);
    std::printf(
        "sentence on the receiver's terminal -> fix in the block, over %zu fixes: median %.3f ms, p99 %.3f ms;"
        " goal: p99 within 1 ms: %s; %s\n",
        to_block.size(), quantile(to_block, 0.5), p99, p99 < 1 ? "met" : "MISSED",
        bench::describeMachine(fixes_before, bench::machineTicks()).c_str());
    if (!figures.empty()) {
      std::ofstream out(figures);
      // The plot skips it; bench_transport's flow line reads it.
      char p99_text[32];
      std::snprintf(p99_text, sizeof p99_text, "%.3f", p99);
      out << "# fix-to-block p99 ms\t" << p99_text << "\n";
      out << "# program\tidle_cpu_pct\trunning_cpu_pct\tpeak_rss_mb\tcomponent\n";
      for (const Row& r : rows)
        out << r.program << "\t" << 100 * r.idle_cpu / idle_s << "\t" << 100 * r.running_cpu / running_span << "\t"
            << r.hwm_mb << "\t" << (isComponent(r.program) ? 1 : 0) << "\n";
      if (!out) {
        std::fprintf(stderr, "bench_system: cannot write %s\n", figures.c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_system: %s\n", e.what());
    return 1;
  }
  std::fflush(stdout);
  std::_Exit(0);  // the probe's manager is down; skip the broker's static teardown
}
