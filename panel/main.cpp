// Navpanel: the operator's window onto the shared status block.
#include "GPS.h"

#include "guidance_version.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  // Before Qt, which would want a display even for the help.
  const int early = guidance_no_arguments(
      argc, argv, "Navpanel",
      "The operator panel: shows the latest fix and course from the shared status block of the keeper\n"
      "seghold started in the working directory, once a second, and takes the operator's target (INPUT,\n"
      "DELETE), run order (START, STOP) and mode (calculate mode). Before the block is there it says\n"
      "\"no shared block\" and attaches as soon as it is. Without a display, QT_QPA_PLATFORM=offscreen.\n");
  if (early >= 0) return early;
  // The console may be a log file: keep every line as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  GPS panel;
  panel.show();
  return app.exec();
}
