// Pieces shared by the panel's tests: the dialog with its protected parts
// in reach, captured console streams, and a working directory for a test.
#ifndef NAVPANEL_PANEL_TESTING_H
#define NAVPANEL_PANEL_TESTING_H

#include "GPS.h"

#include "testing/keeper.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace panel_testing {

// The dialog itself, with the layouts and slots the tests drive directly.
struct Panel : GPS {
  using GPS::Delete;
  using GPS::GPS;
  using GPS::groupBox1Layout;
  using GPS::groupBox2Layout;
  using GPS::groupBox3Layout;
  using GPS::Input;
  using GPS::languageChange;
  using GPS::Mode;
  using GPS::Rcv_Data;
  using GPS::Start;
  using GPS::Stop;
};

// Everything written to `stream` (stdout or stderr) while it lives or
// until take(). Keep the span short: a failing check inside it would
// report into the capture.
class Capture {
 public:
  explicit Capture(FILE* stream);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  QByteArray take();

 private:
  void restore();

  FILE* stream_;
  FILE* file_;
  int saved_ = -1;
};

// Makes `dir` the working directory, and restores the former one.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const QString& dir);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  QString former_;
};

// A running keeper whose directory is the working directory, so that a
// panel made meanwhile attaches its block.
struct KeeperHere {
  KeeperHere();
  shm_testing::Keeper keeper;
  WorkingDirectory here;
};

}  // namespace panel_testing

#endif
