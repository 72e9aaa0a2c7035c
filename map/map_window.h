// The live map window: looks at the run directory twice a second, follows
// the vehicle until the operator pans, zooms with the wheel and the keys.
#ifndef NAVMAP_MAP_WINDOW_H
#define NAVMAP_MAP_WINDOW_H

#include "map_draw.h"
#include "mbtiles.h"
#include "scene.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace navmap {

class MapWindow : public QWidget {
  Q_OBJECT

 public:
  // `tiles` may be null: a plain ground.
  MapWindow(RunWatch watch, std::unique_ptr<MBTiles> tiles, geo::CoordForm coords = geo::CoordForm::dd,
            QWidget* parent = nullptr);

  const View& view() const { return view_; }
  bool following() const { return follow_; }
  bool headingUp() const { return heading_up_; }

 public slots:
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void zoomBy(int steps, QPointF about);
  void panBy(QPointF pixels);
  void place();  // the centre on the vehicle while following, the turn

  RunWatch watch_;
  std::unique_ptr<MBTiles> tiles_;
  geo::CoordForm coords_;
  Scene scene_;
  View view_;
  bool placed_ = false;  // the first view was made
  bool follow_ = true;
  bool heading_up_ = false;
  std::optional<QPoint> drag_;
  QTimer timer_;
};

}  // namespace navmap

#endif
