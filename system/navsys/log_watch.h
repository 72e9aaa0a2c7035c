// Words a program writes to its log, found by reading on from where the
// last look ended: a few bytes a second however long the log grows.
#ifndef NAVSYS_LOG_WATCH_H
#define NAVSYS_LOG_WATCH_H

#include <string>

namespace navsys {

class LogWatch {
 public:
  LogWatch(std::string path, std::string words);
  // Reads what was added since the last look; true once the words have
  // been written since the start or the last forget(). A log that is not
  // there (yet) has nothing to say.
  bool look();
  // The words must be written again, e.g. by a restarted program; what is
  // in the log so far does not count.
  void forget() { seen_ = false; }

 private:
  std::string path_, words_;
  long long offset_ = 0;
  std::string carry_;  // the end of the last read, for words split across two
  bool seen_ = false;
};

}  // namespace navsys

#endif
