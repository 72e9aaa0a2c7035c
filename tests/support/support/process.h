// A child process under a test's control: started with arguments,
// environment and (optionally) standard input, its standard output and
// error captured to files, waited on
// with time-outs, signalled, and killed (with its process group) when the
// object goes away. A child also dies with the test process, so a test
// that crashes or is timed out leaves nothing running.
#ifndef SUPPORT_PROCESS_H
#define SUPPORT_PROCESS_H

#include "support/wait.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Variables set for a child on top of the test's own environment.
using Env = std::vector<std::pair<std::string, std::string>>;

enum class Stream { Out, Err };

class Process {
 public:
  // Starts `program` (a path) in `dir`, which also receives the captured
  // output as <name>.N.out and <name>.N.err, and `input` (when there is
  // any) as <name>.N.in for its standard input; without input, standard
  // input is /dev/null. Throws std::runtime_error when the program cannot
  // be started at all.
  Process(const std::string& dir, const std::string& program, const std::vector<std::string>& args = {},
          const Env& env = {}, const std::string& input = {});
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&&) = delete;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& outPath() const { return out_path_; }
  const std::string& errPath() const { return err_path_; }
  std::string output(Stream stream = Stream::Out) const;

  // True once `text` appears in the stream (anywhere in it); false after
  // the time-out or as soon as the process has ended without printing it.
  bool waitForOutput(const std::string& text, Duration timeout = 10s, Stream stream = Stream::Out);
  // The next line of standard output not yet taken by readLine, without
  // its newline; nothing when the time runs out or the process ends first.
  std::optional<std::string> readLine(Duration timeout = 10s);
  // How often `text` appears in the stream so far.
  std::size_t count(const std::string& text, Stream stream = Stream::Out) const;

  bool running();
  // The exit code once it has ended, 128 + N when killed by signal N;
  // nothing if it is still running after `timeout`.
  std::optional<int> waitForExit(Duration timeout = 10s);
  void signal(int sig);
  // SIGTERM, then SIGKILL if it has not ended after `grace`; the exit code.
  int terminate(Duration grace = 10s);

  // The command line and both captured streams, for failure messages.
  std::string describe() const;

 private:
  void reap(bool block);

  std::string command_;
  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::size_t line_start_ = 0;  // where readLine goes on
};

// Runs a program to its end and returns what it said.
struct RunResult {
  int code = -1;  // exit code; 128 + N for signal N; -1 if it had to be killed
  std::string out;
  std::string err;
};
RunResult run(const std::string& dir, const std::string& program, const std::vector<std::string>& args = {},
              const Env& env = {}, Duration timeout = 30s, const std::string& input = {});

}  // namespace support

#endif
