// The picture of a track: a metric grid around the start, the track, the
// target and the last course decision.
#ifndef TRACKPLOT_PLOT_H
#define TRACKPLOT_PLOT_H

#include "track.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <optional>

namespace trackplot {

// The last course result, as the status block holds it.
struct Decision {
  char direction = 0;  // 'L', 'R', 'S'
  double distance = 0;
  double turn_angle = 0;
  std::optional<double> age;  // seconds old at the end of the run, when known
};

struct Scene {
  std::vector<Position> track;  // at least one position
  std::optional<Position> target;
  std::optional<Decision> decision;
  QString title;
};

// Where things land in a picture of `size`: metres from the first position
// of the track on a plane about the track's middle (north up there), the
// same scale both ways.
class Frame {
 public:
  Frame(const Scene& scene, QSize size);
  QPointF pixel(Position p) const;
  QPointF pixel(Metres m) const;
  Metres fromStart(Position p) const;
  // The metres that the picture spans, left to right and bottom to top.
  double left() const { return left_; }
  double right() const { return right_; }
  double bottom() const { return bottom_; }
  double top() const { return top_; }
  double step() const { return step_; }
  // False when the target lies too far away to be drawn in scale; it is
  // then shown by an arrow at the edge.
  bool targetInScale() const { return target_in_scale_; }

 private:
  Plane plane_;
  Metres start_;  // the first position on the plane
  double left_, right_, bottom_, top_, step_;
  double scale_;    // pixels per metre
  QPointF origin_;  // pixel of (0, 0) metres
  bool target_in_scale_ = false;
};

// Colours, for whoever looks at the picture's pixels.
constexpr unsigned track_colour = 0xff1f4fbf;
constexpr unsigned start_colour = 0xff1a9a3a;
constexpr unsigned target_colour = 0xffd01010;
constexpr unsigned background_colour = 0xffffffff;

QImage render(const Scene& scene, QSize size = QSize(800, 800));

// "Track of datalog.txt": the log's file name, without the directories
// above it (a run directory's path runs over the picture's width).
QString titleFor(const std::string& log);

// "turn left", "turn right", "straight on", or the letter as it came.
QString decisionText(char direction);

// The line under the picture: "Last decision: turn left (150.2 m to the
// target, turn angle 12.5 deg), 12 s before the end of the run."
QString decisionLine(const std::optional<Decision>& decision);

}  // namespace trackplot

#endif
