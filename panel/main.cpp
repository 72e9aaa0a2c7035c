// Navpanel: the operator's window onto the shared status block.
#include "GPS.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  // The console may be a log file: keep every line as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  GPS panel;
  panel.show();
  return app.exec();
}
