// navsys logs: the programs' consoles of a run directory, converted from
// the components' ISO-2022-JP into UTF-8, each line after the time it came
// (see log_times.h); with -f followed as tail -f follows a file, until
// Ctrl-C.
#include "run.h"

#include "console.h"
#include "log_times.h"
#include "run_files.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>

namespace navsys {

namespace {

namespace fs = std::filesystem;

// Lines a followed log shows of what it held before, as tail -f does.
constexpr std::size_t follow_lines = 10;

// The programs that have a log in the run directory, by name.
std::vector<std::string> programsWithLogs(const std::string& logs_dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(logs_dir, error))
    if (entry.path().extension() == ".log") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One log read from where the last look left it; whole lines only. A log
// made anew (a new run) is read from its start.
class LogReader {
 public:
  LogReader(std::string path, std::string prefix) : path_(std::move(path)), prefix_(std::move(prefix)) {}

  // Writes the lines that came since the last call; `keep`: of what the
  // log holds at the first call, only its last lines.
  void show(std::optional<std::size_t> keep = std::nullopt) {
    std::optional<FileText> file;
    try {
      file = readRunFile(path_, offset_);
    } catch (const std::exception& error) {
      if (!refused_) warn("error: " + std::string(error.what()));
      refused_ = true;
      return;
    }
    if (!file) return;
    if (file->inode != inode_ || file->size < offset_) {
      inode_ = file->inode;
      offset_ = 0;
      consumed_ = 0;
      partial_.clear();
      file = readRunFile(path_);
      if (!file) return;
    }
    offset_ += file->text.size();
    partial_ += file->text;
    const std::vector<LogMark> marks = readLogTimes(path_);
    // Each line with the byte of the log where it ends, for its time.
    std::deque<std::pair<std::string, std::uintmax_t>> lines;
    for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
      consumed_ += end + 1;
      lines.emplace_back(partial_.substr(0, end), consumed_);
      partial_.erase(0, end + 1);
      if (keep && lines.size() > *keep) lines.pop_front();
    }
    for (const auto& [line, end] : lines) {
      const std::string text = lineTimeText(lineTime(marks, end)) + " " + prefix_ + console::utf8(line) + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fflush(stdout);
  }
  bool refused() const { return refused_; }
  // What is left of a log without a newline at its end.
  void showRest() {
    if (partial_.empty()) return;
    const std::string text = lineTimeText(lineTime(readLogTimes(path_), consumed_ + partial_.size())) + " " + prefix_ +
                             console::utf8(partial_) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    partial_.clear();
  }

 private:
  std::string path_, prefix_;
  ino_t inode_ = 0;
  std::uintmax_t offset_ = 0;
  std::uintmax_t consumed_ = 0;  // bytes of the log up to the end of its last whole line
  std::string partial_;
  bool refused_ = false;  // not a file: said once
};

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

}  // namespace

int logs(const Options& options) {
  Run run;
  try {
    run.dir = takeRunDir(options.run_dir, false);
    checkSubdirectory(run.dir + "/logs");
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
  const std::string logs_dir = run.dir + "/logs";
  std::vector<std::string> names = programsWithLogs(logs_dir);
  if (!options.program.empty()) {
    if (std::find(names.begin(), names.end(), options.program) == names.end()) {
      warn("error: no log of \"" + options.program + "\" in " + logs_dir + "; the programs are: " + listed(names));
      return 2;
    }
    names = {options.program};
  } else if (names.empty() && !options.follow) {
    warn("error: no program's log in " + logs_dir + ": has the system run there?");
    return 1;
  }
  // Where everything is, on standard error: standard output is the logs alone.
  std::optional<State> state;
  try {
    state = readState(run.statePath());
  } catch (const std::exception&) {
  }
  warn("the consoles are in " + logs_dir + "; " + trackLogPlace(run.dir, state ? state->track_from : 0));

  std::size_t width = std::string("rtc-manager").size();
  for (const std::string& name : names) width = std::max(width, name.size());
  auto prefix = [&](const std::string& name) {
    if (!options.program.empty()) return std::string();
    return name + std::string(width - std::min(width, name.size()), ' ') + " | ";
  };
  std::map<std::string, LogReader> readers;
  for (const std::string& name : names) readers.emplace(name, LogReader(logs_dir + "/" + name + ".log", prefix(name)));
  if (!options.follow) {
    bool refused = false;
    for (auto& [name, reader] : readers) {
      reader.show();
      reader.showRest();
      refused = refused || reader.refused();
    }
    return refused ? 1 : 0;
  }
  catchStopSignals();
  for (auto& [name, reader] : readers) reader.show(follow_lines);
  while (!stop_requested) {
    const timespec pause{0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    // Without a program named, a log that appears (a program restarted
    // under another name, the next run's) is followed too, from its start.
    if (options.program.empty())
      for (const std::string& name : programsWithLogs(logs_dir))
        if (!readers.count(name)) {
          width = std::max(width, name.size());
          readers.emplace(name, LogReader(logs_dir + "/" + name + ".log", prefix(name)));
        }
    for (auto& [name, reader] : readers) reader.show();
  }
  return 0;
}

}  // namespace navsys
