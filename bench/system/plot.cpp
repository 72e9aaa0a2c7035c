// bench_plot FIGURES PNG: bars of CPU (idle and running, % of one core)
// and peak memory (MB, with the 15 MB goal of a component program) per
// program, from the figures bench_system writes.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the figures file, with its members in the order in which main reads the columns.
// chart picks its bars through pointers to the double members, so a new measure needs a member
// here, a column in main's read and an entry in a chart call.
struct Figure {
  std::string program;
  double idle = 0, running = 0, memory = 0;
  bool component = false;
};

// One bar chart in `area`: groups of bars per program, a scale, a goal line.
void chart(QPainter& p, QRect area, const QString& title, const std::vector<Figure>& figures,
           const std::vector<double Figure::*>& series, const std::vector<QColor>& colors, const QStringList& legend,
           double goal, const QString& goal_text) {
  // Starting from the goal keeps its line inside the plot when all bars are lower. With the goals
  // main passes, 1 and 15, it also keeps top above zero, which the divisions by top need. The
  // later factor adds headroom: a goal of 15 and a highest bar of 12 give 17.25.
  double top = goal;
  for (const Figure& f : figures)
    for (auto s : series) top = std::max(top, f.*s);
  top *= 1.15;
  // The margins hold the text: the scale at the left, the title above, the program names and the
  // legend below.
  const QRect plot = area.adjusted(60, 40, -20, -60);
  p.setPen(Qt::black);
  p.drawText(area.adjusted(0, 5, 0, 0), Qt::AlignHCenter | Qt::AlignTop, title);
  p.drawRect(plot);
  for (int i = 0; i <= 4; ++i) {
    const double v = top * i / 4;
    // y grows downwards, so heights are subtracted from the bottom edge, here and for the bars and
    // the goal.
    const int y = plot.bottom() - static_cast<int>(plot.height() * i / 4.0);
    p.setPen(QColor(220, 220, 220));
    p.drawLine(plot.left() + 1, y, plot.right() - 1, y);
    p.setPen(Qt::black);
    p.drawText(QRect(area.left(), y - 8, 55, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 3));
  }
  // The lower bound of 1 avoids a division by zero when there are no figures. Bars fill 70 % of a
  // group, with 15 % free on either side: in a plot 920 wide, four programs get 230 each, and two
  // series get bars of 80.5.
  const double group = static_cast<double>(plot.width()) / std::max<std::size_t>(1, figures.size());
  const double bar = group * 0.7 / static_cast<double>(series.size());
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const double x0 = plot.left() + group * static_cast<double>(i) + group * 0.15;
    for (std::size_t s = 0; s < series.size(); ++s) {
      const double v = figures[i].*series[s];
      const int h = static_cast<int>(plot.height() * v / top);
      p.fillRect(QRectF(x0 + bar * static_cast<double>(s), plot.bottom() - h, bar - 2, h), colors[s]);
    }
    p.drawText(QRectF(x0 - group * 0.15, plot.bottom() + 4, group, 20), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromStdString(figures[i].program));
  }
  if (goal > 0) {
    const int y = plot.bottom() - static_cast<int>(plot.height() * goal / top);
    p.setPen(QPen(QColor(200, 0, 0), 2, Qt::DashLine));
    p.drawLine(plot.left(), y, plot.right(), y);
    p.drawText(QRect(plot.left() + 4, y - 18, plot.width() - 8, 16), Qt::AlignRight, goal_text);
  }
  // Legend entries, colors and series are matched by index, so colors needs at least as many
  // entries as either of the others.
  for (int s = 0; s < legend.size(); ++s) {
    const int x = plot.left() + 10 + s * 170;
    p.fillRect(QRect(x, area.bottom() - 25, 14, 14), colors[static_cast<std::size_t>(s)]);
    p.setPen(Qt::black);
    p.drawText(QRect(x + 20, area.bottom() - 28, 150, 20), Qt::AlignLeft | Qt::AlignVCenter, legend[s]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIGURES PNG\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "bench_plot: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<Figure> figures;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Figure f;
    int component = 0;
    // Fields are split at white space, so a program name must be a single word. A line that lacks
    // a column ends the run instead of being drawn with zeros.
    if (!(fields >> f.program >> f.idle >> f.running >> f.memory >> component)) {
      std::fprintf(stderr, "bench_plot: %s: cannot read the line \"%s\"\n", argv[1], line.c_str());
      return 1;
    }
    f.component = component != 0;
    figures.push_back(f);
  }
  // Must come before the QGuiApplication, which chooses its platform when constructed; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A count of 1 keeps the two file names from Qt. The application holds a reference to the count,
  // so the variable has to outlive it.
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);
  QImage image(1000, 760, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(QFont("sans", 9));
  // The CPU chart ends with the whole system, against its idle goal.
  std::vector<Figure> cpu = figures;
  // The sum goes into the copy for the CPU chart only, and its memory stays 0; the memory chart
  // gets the unextended list.
  Figure all{"whole system"};
  for (const Figure& f : figures) {
    all.idle += f.idle;
    all.running += f.running;
  }
  cpu.push_back(all);
  chart(p, QRect(0, 0, 1000, 380), "CPU per program (% of one core)", cpu, {&Figure::idle, &Figure::running},
        {QColor(90, 140, 200), QColor(230, 150, 60)}, {"idle (no START)", "running (replay)"}, 1,
        "goal of the whole idle system: 1 %");
  chart(p, QRect(0, 380, 1000, 380), "Peak memory per program (VmHWM, MB)", figures, {&Figure::memory},
        {QColor(110, 170, 110)}, {"peak resident"}, 15, "goal of a component program: 15 MB");
  // Ends painting before the image is written; the painter would otherwise stay active on it until
  // main returns.
  p.end();
  if (!image.save(argv[2], "PNG")) {
    std::fprintf(stderr, "bench_plot: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
