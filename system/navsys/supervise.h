// Supervision of a running system: a program that dies is told, started
// again after a pause, its name taken over, its connections restored and
// it is activated again, so the data flow resumes by itself.
#ifndef NAVSYS_SUPERVISE_H
#define NAVSYS_SUPERVISE_H

#include "restart_policy.h"
#include "run.h"

#include <map>
#include <string>
#include <vector>

namespace navsys {

class Supervisor {
 public:
  explicit Supervisor(Run& run, RestartRules rules = RestartRules());

  // Called often from the watch loop: notices deaths, restarts what is due.
  void look();
  // For the status line: programs that are not running, "" when all are.
  std::string note() const;

 private:
  struct Watched {
    RestartPolicy policy;
    double started = 0;  // run.seconds() at its last start
    double due = 0;      // when a pending restart is to happen
  };

  void died(Process& p);
  void restart(Process& p);
  void restartComponents(Process& p);
  void restartPanel(Process& p);
  // Connects every link of the system file that touches one of `types`
  // and activates those types in the file's order.
  void rejoin(const std::vector<std::string>& types);
  Watched& watched(const Process& p);

  // A helper a restarted bridge was asked to start, to be found in its
  // process group.
  struct Asked {
    pid_t group;
    std::string log;
    std::string name;
  };

  Run& run_;
  RestartRules rules_;
  std::map<std::string, Watched> watched_;  // by process name
  std::vector<Asked> asked_;
};

}  // namespace navsys

#endif
