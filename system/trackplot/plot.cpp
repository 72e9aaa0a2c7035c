/*
 * Turns a Scene into a picture: Frame first settles which stretch of ground is shown and at what
 * scale, and render then places grid, track and target through its pixel functions, so that they
 * agree. Ground coordinates run north up and pixels run down, which is why signs flip where the
 * two meet. Later strokes cover earlier ones, so the order in render is part of the result: grid,
 * track, its two ends, heading, target, text.
 */
#include "plot.h"

#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace trackplot {

namespace {

// Room for the title above and the legend and decision below.
constexpr double margin_left = 80, margin_right = 30, margin_top = 60, margin_bottom = 100;
// Nothing smaller than this many metres is drawn across, so a vehicle
// standing still still gets a readable grid.
constexpr double least_span = 20;
// A target further than this many times the track's size is shown by an
// arrow: in scale it would shrink the track to a dot.
constexpr double target_reach = 10;

constexpr unsigned grid_colour = 0xffdcdcdc;
constexpr unsigned axis_colour = 0xffa0a0a0;
constexpr unsigned text_colour = 0xff202020;
constexpr unsigned heading_colour = 0xff707070;

double distance(Metres a, Metres b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Whole metres go without a decimal and others with one, from 10 km on in kilometres: 150 gives
// "150 m", 2.5 gives "2.5 m", 12345 gives "12.3 km".
QString metresText(double m) {
  if (std::fabs(m) >= 10000) return QString::number(m / 1000, 'f', 1) + " km";
  return QString::number(m, 'f', m == std::round(m) ? 0 : 1) + " m";
}

// An arrow of `length` pixels from `from` towards the angle (radians,
// counter-clockwise from east on the screen's axes).
void arrow(QPainter& painter, QPointF from, double angle, double length) {
  const QPointF tip = from + QPointF(std::cos(angle), -std::sin(angle)) * length;
  painter.drawLine(from, tip);
  for (double side : {+1.0, -1.0}) {
    const double a = angle + 3.14159265358979323846 + side * 0.45;
    painter.drawLine(tip, tip + QPointF(std::cos(a), -std::sin(a)) * 12);
  }
}

}  // namespace

QString decisionLine(const std::optional<Decision>& decision) {
  if (!decision) return "No course decision yet.";
  QString line = QString("Last decision: %1 (%2 m to the target, turn angle %3 deg)")
                     .arg(decisionText(decision->direction))
                     .arg(decision->distance, 0, 'f', 1)
                     .arg(decision->turn_angle, 0, 'f', 1);
  if (decision->age) line += QString(", %1 s before the end of the run").arg(*decision->age, 0, 'f', 0);
  return line + ".";
}

QString titleFor(const std::string& log) {
  return "Track of " + QFileInfo(QString::fromLocal8Bit(log.c_str())).fileName();
}

QString decisionText(char direction) {
  switch (direction) {
    case 'L':
      return "turn left";
    case 'R':
      return "turn right";
    case 'S':
      return "straight on";
    default:
      return direction == 0 ? QString("none") : QString("'%1'").arg(QChar::fromLatin1(direction));
  }
}

// plane_ must be set before start_, which is measured on it; the members are declared in that
// order. The bounds begin at 0 because fromStart puts the first position at (0, 0), so the start
// is in every picture.
Frame::Frame(const Scene& scene, QSize size) : plane_(centreOf(scene.track)), start_(plane_.at(scene.track.front())) {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (Position p : scene.track) {
    const Metres m = fromStart(p);
    x0 = std::min(x0, m.x);
    x1 = std::max(x1, m.x);
    y0 = std::min(y0, m.y);
    y1 = std::max(y1, m.y);
  }
  if (scene.target) {
    const Metres t = fromStart(*scene.target);
    // Taken from the track alone, before the target can widen the bounds. For a track of 300 m by
    // 100 m the target stays in scale up to 3000 m from the middle; a single position counts as 20
    // m, which gives 200 m.
    const double extent = std::max({x1 - x0, y1 - y0, least_span});
    const Metres centre{(x0 + x1) / 2, (y0 + y1) / 2};
    target_in_scale_ = distance(t, centre) <= target_reach * extent;
    if (target_in_scale_) {
      x0 = std::min(x0, t.x);
      x1 = std::max(x1, t.x);
      y0 = std::min(y0, t.y);
      y1 = std::max(y1, t.y);
    }
  }
  // A little room around, the same scale both ways, grid lines at the edges.
  const double span = std::max({x1 - x0, y1 - y0, least_span}) * 1.15;
  // A track reaching from 0 to 150 m east and 0 to 60 m north has a span of 172.5 m and a step of
  // 20 m. Rounding outwards to whole steps gives -20 to 180 across and -60 to 120 upwards, so the
  // two sides can differ by a step.
  step_ = gridStep(span);
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  left_ = std::floor((cx - span / 2) / step_) * step_;
  right_ = std::ceil((cx + span / 2) / step_) * step_;
  bottom_ = std::floor((cy - span / 2) / step_) * step_;
  top_ = std::ceil((cy + span / 2) / step_) * step_;

  const double width = size.width() - margin_left - margin_right;
  const double height = size.height() - margin_top - margin_bottom;
  // The tighter direction sets the scale, and the slack centres the grid in the other. At 800 by
  // 800 that example has 690 pixels for 200 m and 640 for 180 m: 3.45 pixels per metre, with 9.5
  // pixels to spare above and below.
  scale_ = std::min(width / (right_ - left_), height / (top_ - bottom_));
  const double slack_x = (width - (right_ - left_) * scale_) / 2;
  const double slack_y = (height - (top_ - bottom_) * scale_) / 2;
  origin_ = QPointF(margin_left + slack_x - left_ * scale_, margin_top + slack_y + top_ * scale_);
}

QPointF Frame::pixel(Metres m) const { return QPointF(origin_.x() + m.x * scale_, origin_.y() - m.y * scale_); }

// The plane is centred on the track's middle, so the first position has to be subtracted to count
// from the start.
Metres Frame::fromStart(Position p) const {
  const Metres m = plane_.at(p);
  return {m.x - start_.x, m.y - start_.y};
}

QPointF Frame::pixel(Position p) const { return pixel(fromStart(p)); }

QImage render(const Scene& scene, QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(QColor::fromRgba(background_colour));
  const Frame frame(scene, size);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(13);
  painter.setFont(font);

  // The grid, labelled in metres from the start.
  const double step = frame.step();
  // The half step lets the last line through when the repeated additions end slightly above the
  // edge. Rounding to a multiple of step then removes that drift, so that the line through the
  // start compares equal to 0 and gets the axis colour.
  for (double x = frame.left(); x <= frame.right() + step / 2; x += step) {
    const double at = std::round(x / step) * step;
    painter.setPen(QPen(QColor::fromRgba(at == 0 ? axis_colour : grid_colour), 1));
    const QPointF a = frame.pixel(Metres{at, frame.bottom()}), b = frame.pixel(Metres{at, frame.top()});
    painter.drawLine(a, b);
    painter.setPen(QColor::fromRgba(text_colour));
    painter.drawText(QRectF(a.x() - 40, a.y() + 4, 80, 16), Qt::AlignHCenter, metresText(at));
  }
  for (double y = frame.bottom(); y <= frame.top() + step / 2; y += step) {
    const double at = std::round(y / step) * step;
    painter.setPen(QPen(QColor::fromRgba(at == 0 ? axis_colour : grid_colour), 1));
    const QPointF a = frame.pixel(Metres{frame.left(), at}), b = frame.pixel(Metres{frame.right(), at});
    painter.drawLine(a, b);
    painter.setPen(QColor::fromRgba(text_colour));
    painter.drawText(QRectF(a.x() - 78, a.y() - 8, 72, 16), Qt::AlignRight | Qt::AlignVCenter, metresText(at));
  }

  // The track, then its ends on top.
  QPolygonF line;
  for (Position p : scene.track) line << frame.pixel(p);
  painter.setPen(QPen(QColor::fromRgba(track_colour), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(line);
  painter.setBrush(QColor::fromRgba(track_colour));
  painter.setPen(Qt::NoPen);
  for (QPointF p : line) painter.drawEllipse(p, 2.5, 2.5);

  const QPointF start = line.front(), last = line.back();
  painter.setBrush(QColor::fromRgba(start_colour));
  painter.drawEllipse(start, 7, 7);
  painter.setBrush(QColor::fromRgba(track_colour));
  painter.drawEllipse(last, 6, 6);
  painter.setPen(QColor::fromRgba(text_colour));
  painter.drawText(start + QPointF(10, 16), "start");
  painter.drawText(last + QPointF(10, -8), "last fix");

  // The direction of travel at the last fix: its last move.
  for (int i = line.size() - 2; i >= 0; --i) {
    if (QLineF(line[i], last).length() >= 1) {
      const double angle = std::atan2(-(last.y() - line[i].y()), last.x() - line[i].x());
      painter.setPen(QPen(QColor::fromRgba(heading_colour), 2));
      arrow(painter, last, angle, 40);
      break;
    }
  }

  if (scene.target) {
    const QColor red = QColor::fromRgba(target_colour);
    if (frame.targetInScale()) {
      const QPointF t = frame.pixel(*scene.target);
      painter.setPen(QPen(red, 1.5, Qt::DashLine));
      painter.drawLine(last, t);
      painter.setPen(QPen(red, 2.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(t, 10, 10);
      painter.drawLine(t + QPointF(-14, 0), t + QPointF(14, 0));
      painter.drawLine(t + QPointF(0, -14), t + QPointF(0, 14));
      painter.drawText(t + QPointF(14, -12), "target");
    } else {
      // This angle comes from ground metres, where y already points north, so it needs no flip.
      // The label sits 85 pixels out, past the 70 pixel arrow, and gives the great-circle
      // distance.
      const Metres a = frame.fromStart(scene.track.back()), b = frame.fromStart(*scene.target);
      const double angle = std::atan2(b.y - a.y, b.x - a.x);
      painter.setPen(QPen(red, 2.5));
      arrow(painter, last, angle, 70);
      painter.drawText(last + QPointF(std::cos(angle), -std::sin(angle)) * 85,
                       "target, " + metresText(distanceBetween(scene.track.back(), *scene.target)));
    }
  }

  // Title, legend and the last decision.
  painter.setPen(QColor::fromRgba(text_colour));
  QFont big = font;
  big.setPixelSize(17);
  big.setBold(true);
  painter.setFont(big);
  painter.drawText(QRectF(0, 14, size.width(), 26), Qt::AlignHCenter, scene.title);
  painter.setFont(font);
  // For a height of 800 the two lines of text start at 734 and 756, below the grid labels, which
  // end 20 pixels under the grid.
  const double below = size.height() - margin_bottom + 34;
  painter.drawText(QRectF(margin_left, below, size.width() - margin_left - margin_right, 18), Qt::AlignLeft,
                   QString("Grid %1, north up. %2 positions.").arg(metresText(step)).arg(scene.track.size()));
  painter.drawText(QRectF(margin_left, below + 22, size.width() - margin_left - margin_right, 18), Qt::AlignLeft,
                   decisionLine(scene.decision));
  // Without this the painter would still be active on the image when the return value is made, as
  // its destructor runs later.
  painter.end();
  return image;
}

}  // namespace trackplot
