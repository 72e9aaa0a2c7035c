// Navpanel: the operator's window onto the shared status block.
#include "GPS.h"

#include "guidance_version.h"

#include <QApplication>
#include <QMessageBox>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Starts the panel in a fixed order: arguments first, then Qt, then the working directory, and the
// dialog last. Bad usage and the help end before Qt starts. The directory is changed before the
// dialog is made, because the dialog looks for the shared block from the working directory. After
// that the event loop runs until the window closes.
const char help[] =
    "The operator panel: shows the latest fix and course from the shared status block of the keeper\n"
    "seghold started in the working directory, once a second, and takes the operator's target (INPUT,\n"
    "DELETE), run order (START, STOP) and mode (calculate mode). Before the block is there it says\n"
    "\"no shared block\" and attaches as soon as it is. Without a display, QT_QPA_PLATFORM=offscreen.\n"
    "\n"
    "  --run-dir DIR  work in the run directory DIR (navsys panel gives it); one that is not there\n"
    "                 is told in a window, and the panel ends with 1\n";

}  // namespace

int main(int argc, char** argv) {
  const char* run_dir = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--run-dir") == 0) {
    run_dir = argv[2];
  } else if (argc == 2 && std::strcmp(argv[1], "--run-dir") == 0) {
    std::fprintf(stderr, "Navpanel: --run-dir wants a directory\n");
    return 2;
  } else {
    // Before Qt, which would want a display even for the help.
    const int early = guidance_no_arguments(argc, argv, "Navpanel", help);
    if (early >= 0) return early;
  }
  // The console may be a log file: keep every line as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Qt is given the program name only, so it never sees --run-dir. QApplication keeps a reference
  // to this count, so the variable must live as long as app does.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  if (run_dir != nullptr && chdir(run_dir) != 0) {
    // Saved at once, since the calls that follow may overwrite errno.
    const int error = errno;
    std::fprintf(stderr, "Navpanel: cannot work in the run directory %s: %s\n", run_dir, std::strerror(error));
    QMessageBox::critical(nullptr, QObject::tr("Navpanel"),
                          QObject::tr("The run directory %1 is not there yet (%2).\n\n"
                                      "Bring the system up with navsys up, then open the panel again.")
                              .arg(QString::fromLocal8Bit(run_dir), QString::fromLocal8Bit(std::strerror(error))));
    return 1;
  }
  GPS panel;
  panel.show();
  return app.exec();
}
