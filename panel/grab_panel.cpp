// Saves a picture of the panel as the operator sees it during a run: its
// own keeper and block holding a fix and a course, calculate mode on and a
// target entered. The panel/screenshot script runs it for the README.
//
// Usage: navpanel-grab FILE.png
#include "GPS.h"

#include "testing/keeper.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <cstdio>
#include <exception>

namespace {

// A fix and its course to a target to the west, as Waycalc works it out.
void writeSample(SHM_PARAM* block) {
  block->state = 'A';
  block->north = 35.0010234567;
  block->east = 139.0001456789;
  block->angle = 5.27;
  block->distance = 921.99912345;
  block->turn_angle = 94.701126;
  block->direction = 'L';
}

bool waitExposed(QWidget* widget) {
  const QDeadlineTimer deadline(5000);
  while (!(widget->windowHandle() != nullptr && widget->windowHandle()->isExposed())) {
    if (deadline.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: navpanel-grab FILE.png\n");
    return 2;
  }
  const QString file = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  try {
    shm_testing::Keeper keeper;
    // The panel finds the block through the keeper's file in its directory.
    QDir::setCurrent(QString::fromStdString(keeper.dir().path()));
    writeSample(keeper.block());

    GPS panel;
    panel.show();
    if (!waitExposed(&panel)) {
      std::fprintf(stderr, "navpanel-grab: the panel's window was never shown\n");
      return 1;
    }
    panel.radioButton_mode->click();
    panel.Edit_tg_north->setText(QStringLiteral("35.001"));
    panel.Edit_tg_east->setText(QStringLiteral("138.99"));
    panel.Button_input->click();
    QMetaObject::invokeMethod(&panel, "Rcv_Data");
    QCoreApplication::processEvents();
    if (!panel.grab().save(file, "PNG")) {
      std::fprintf(stderr, "navpanel-grab: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "navpanel-grab: %s\n", e.what());
    return 1;
  }
  return 0;
}
