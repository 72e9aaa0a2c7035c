/*
 * Shows the live map in a widget: a timer rereads the run directory into scene_, place() adjusts
 * the view to it, and a repaint draws both. Wheel, key and mouse input changes the view or the
 * follow and heading flags, then asks for a repaint. place() must run after a new scene and after
 * F or H, since it turns the flags into a centre and a rotation.
 */
#include "map_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace navmap {

namespace {

constexpr int refresh_ms = 500;
constexpr double key_pan = 80;  // pixels for an arrow key

}  // namespace

MapWindow::MapWindow(RunWatch watch, std::unique_ptr<MBTiles> tiles, geo::CoordForm coords, QWidget* parent)
    : QWidget(parent), watch_(std::move(watch)), tiles_(std::move(tiles)), coords_(coords) {
  setWindowTitle("Navmap");
  setFocusPolicy(Qt::StrongFocus);
  // The size is set before the first refresh(), because initialView() fits its zoom to size().
  resize(800, 600);
  connect(&timer_, &QTimer::timeout, this, &MapWindow::refresh);
  timer_.start(refresh_ms);
  refresh();
}

void MapWindow::refresh() {
  scene_ = watch_.look();
  place();
  update();
}

void MapWindow::place() {
  // Done once, when there is first something to show, so later refreshes keep the operator's zoom.
  if (!placed_ && (scene_.vehicle || scene_.target || !scene_.track.empty() || scene_.route)) {
    const double turn = view_.rotation;
    view_ = initialView(scene_, size());
    view_.rotation = turn;
    placed_ = true;
  }
  if (follow_ && scene_.vehicle) view_.centre = project(*scene_.vehicle);
  // A course of 90 turns the picture by -90, which brings east to the top.
  view_.rotation = heading_up_ && scene_.vehicle ? -scene_.course : 0;
}

void MapWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QString hint = follow_ ? "following" : "F: follow";
  hint += heading_up_ ? " | heading up (H)" : " | north up (H)";
  drawMap(painter, size(), scene_, view_, tiles_.get(), hint, coords_);
}

void MapWindow::zoomBy(int steps, QPointF about) {
  const int zoom = std::clamp(view_.zoom + steps, min_zoom, max_zoom);
  if (zoom == view_.zoom) return;
  // What lies under `about` stays there (while following, the vehicle does).
  const QPointF from_middle = follow_ ? QPointF() : about - QPointF(width() / 2.0, height() / 2.0);
  // Centres the point, changes the zoom, then pans back by the same pixels, which now span a
  // different stretch of the world. In an 800 by 600 window a pointer at (500, 300) gives an
  // offset of (100, 0).
  View moved = panned(view_, from_middle);
  moved.zoom = zoom;
  view_ = panned(moved, -from_middle);
  update();
}

void MapWindow::panBy(QPointF pixels) {
  // Otherwise the next place() would pull the centre back to the vehicle.
  follow_ = false;
  view_ = panned(view_, pixels);
  update();
}

void MapWindow::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) zoomBy(steps, event->position());
  event->accept();
}

void MapWindow::keyPressEvent(QKeyEvent* event) {
  const QPointF middle(width() / 2.0, height() / 2.0);
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_PageUp:
      zoomBy(1, middle);
      break;
    case Qt::Key_Minus:
    case Qt::Key_PageDown:
      zoomBy(-1, middle);
      break;
    case Qt::Key_Left:
      panBy({-key_pan, 0});
      break;
    case Qt::Key_Right:
      panBy({key_pan, 0});
      break;
    case Qt::Key_Up:
      panBy({0, -key_pan});
      break;
    case Qt::Key_Down:
      panBy({0, key_pan});
      break;
    case Qt::Key_F:
    case Qt::Key_Space:
      follow_ = true;
      place();
      update();
      break;
    case Qt::Key_H:
      heading_up_ = !heading_up_;
      place();
      update();
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void MapWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) drag_ = event->position().toPoint();
}

void MapWindow::mouseMoveEvent(QMouseEvent* event) {
  // drag_ keeps its value after the button is released, so the held button is tested too.
  if (!drag_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint now = event->position().toPoint();
  // Old minus new makes the map move with the pointer: from x 300 to 310 the view pans by -10.
  panBy(QPointF(*drag_ - now));
  drag_ = now;
}

}  // namespace navmap
