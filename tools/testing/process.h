// A program under test, run with pipes on its standard streams; every wait
// has a time-out so that a hung program fails its test instead of stalling it.
#ifndef TOOLS_TESTING_PROCESS_H
#define TOOLS_TESTING_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_tools {

using std::chrono::milliseconds;

class process {
 public:
  // Starts args[0] (a path) with the arguments; `input` is fed to its
  // standard input, which is then closed.
  explicit process(std::vector<std::string> args, std::string input = {});
  ~process();  // kills the program if it still runs
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  // The next line of standard output, without its newline; nothing when the
  // output ends or the time runs out first.
  std::optional<std::string> read_line(milliseconds timeout);

  void signal(int sig);

  // Waits for the end: the exit code (128 + signal number when killed by a
  // signal), nothing on time-out. Collects the rest of both outputs.
  std::optional<int> wait(milliseconds timeout);

  const std::string& out() const { return out_; }  // standard output not yet read as lines
  const std::string& err() const { return err_; }

 private:
  bool pump(milliseconds timeout);  // one round of reading and writing; false when idle

  pid_t pid_ = -1;
  int in_ = -1, outfd_ = -1, errfd_ = -1;
  std::string input_;
  size_t written_ = 0;
  std::string out_, err_;
  std::optional<int> status_;
};

struct result {
  int code = -1;  // -1: timed out
  std::string out, err;
};

// Runs a program to its end.
result run(std::vector<std::string> args, std::string input = {}, milliseconds timeout = milliseconds(30000));

}  // namespace testing_tools

#endif
