// The map window against a real block: it follows the vehicle until the
// operator pans (keys or dragging), F follows again, the wheel and the
// keys zoom, H turns it heading up and back.
#include "map_window.h"
#include "mercator.h"

#include "testing/keeper.h"

#include <QApplication>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Pixels between two points of the world at the window's zoom.
QPointF offset(const navmap::View& view, navmap::World from, navmap::World to) {
  // World coordinates run from 0 to 1, so the side of the world in pixels scales them. The view's
  // rotation plays no part.
  const double side = navmap::worldPixels(view.zoom);
  return {(to.x - from.x) * side, (to.y - from.y) * side};
}

}  // namespace

// Qt Test runs init before and cleanup after each test slot, so each test starts with a fresh
// block and window, the vehicle at 35.68, 139.76 on a course of 45.
class WindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<shm_testing::Keeper> keeper_;
  std::unique_ptr<navmap::MapWindow> window_;

  // Writes into the shared block and refreshes the window at once, so the tests need not wait for
  // it to look by itself.
  void fix(double north, double east, double angle) {
    SHM_PARAM* b = keeper_->block();
    b->state = 'A';
    b->north = north;
    b->east = east;
    b->angle = angle;
    window_->refresh();
  }

  void wheel(int steps) {
    // Qt counts 120 for one notch of a wheel. All the steps go in a single event, so wheel(40) is
    // one turn of 4800; positive steps zoom in.
    const QPointF middle(window_->width() / 2.0, window_->height() / 2.0);
    QWheelEvent event(middle, window_->mapToGlobal(middle), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window_.get(), &event);
  }

  bool centredOn(double north, double east) {
    const QPointF off = offset(window_->view(), window_->view().centre, navmap::project({north, east}));
    return std::hypot(off.x(), off.y()) < 0.01;
  }

 private slots:
  void init() {
    keeper_ = std::make_unique<shm_testing::Keeper>();
    // The window watches the keeper's run directory, so the keeper has to be made first.
    window_ = std::make_unique<navmap::MapWindow>(navmap::RunWatch(keeper_->dir().path(), 1), nullptr);
    window_->resize(800, 600);
    window_->show();
    fix(35.68, 139.76, 45);
  }

  void cleanup() {
    // The reverse of init: the window goes while the block it reads still exists.
    window_.reset();
    keeper_.reset();
  }

  void followsTheVehicleUntilPannedAndAgainOnF() {
    QVERIFY(window_->following());
    QVERIFY(centredOn(35.68, 139.76));
    fix(35.681, 139.761, 45);
    QVERIFY(centredOn(35.681, 139.761));

    const navmap::World before = window_->view().centre;
    QTest::keyClick(window_.get(), Qt::Key_Left);
    QVERIFY(!window_->following());
    // The key moves the centre 80 pixels to the left of where it was.
    QCOMPARE(offset(window_->view(), before, window_->view().centre), QPointF(-80, 0));
    fix(35.682, 139.762, 45);
    // Still 80 from the old centre: the new fix has not moved the view.
    QCOMPARE(offset(window_->view(), before, window_->view().centre), QPointF(-80, 0));

    QTest::keyClick(window_.get(), Qt::Key_F);
    QVERIFY(window_->following());
    QVERIFY(centredOn(35.682, 139.762));
  }

  void draggingPansTheOtherWay() {
    const navmap::World before = window_->view().centre;
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    // A move has no button as its cause, but carries the left one as held down, which makes it a
    // drag. It ends 30 right of and 20 below the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(430, 320), window_->mapToGlobal(QPointF(430, 320)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &move);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(430, 320));
    QVERIFY(!window_->following());
    const QPointF moved = offset(window_->view(), before, window_->view().centre);
    // The ground goes with the pointer, so the centre goes the other way, by -30 and -20.
    QVERIFY2(std::fabs(moved.x() + 30) < 1e-6 && std::fabs(moved.y() + 20) < 1e-6, "not moved with the pointer");
  }

  void wheelAndKeysZoomWithinTheLevels() {
    const int first = window_->view().zoom;
    wheel(1);
    QCOMPARE(window_->view().zoom, first + 1);
    // Two steps out from first + 1 give first - 1.
    QTest::keyClick(window_.get(), Qt::Key_Minus);
    QTest::keyClick(window_.get(), Qt::Key_Minus);
    QCOMPARE(window_->view().zoom, first - 1);
    QTest::keyClick(window_.get(), Qt::Key_Plus);
    QCOMPARE(window_->view().zoom, first);
    // Far more steps than there are levels: the zoom stops at the limit.
    wheel(40);
    QCOMPARE(window_->view().zoom, navmap::max_zoom);
    wheel(-40);
    QCOMPARE(window_->view().zoom, navmap::min_zoom);
    // Zooming while following keeps the vehicle in the middle.
    QVERIFY(centredOn(35.68, 139.76));
  }

  void headingUpTurnsByTheCourse() {
    QCOMPARE(window_->view().rotation, 0.0);
    QTest::keyClick(window_.get(), Qt::Key_H);
    QVERIFY(window_->headingUp());
    // The view turns against the course, which brings the direction of travel to the top.
    QCOMPARE(window_->view().rotation, -45.0);
    fix(35.68, 139.76, 300);
    // The angle is the plain negative of the course; it is not brought round to 60.
    QCOMPARE(window_->view().rotation, -300.0);
    QTest::keyClick(window_.get(), Qt::Key_H);
    QCOMPARE(window_->view().rotation, 0.0);
  }
};

// Makes the application that widgets need and runs the private slots as tests.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
