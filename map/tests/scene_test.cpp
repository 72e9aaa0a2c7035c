// What the map reads of a run directory besides the block: the track log
// from this run's line, the state files, and their problems.
#include "scene.h"

#include "support/temp_dir.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RunWatch, ReadsThisRunsTrackAndTheStateFilesAndTellsWhatItCannotRead) {
  support::TempDir dir;
  dir.write("datalog.txt", "35.000000\t139.000000\n35.100000\t139.100000\n35.200000\t139.200000\n");
  dir.write("route.state", "route 2 1 driving 10\n");
  // Taken before the watch looks, so the age found later can only be twelve seconds or more.
  const std::string twelve_ago = QDateTime::currentDateTimeUtc().addSecs(-12).toString(Qt::ISODateWithMs).toStdString();
  dir.write("alerts.state", "quality 9 1.1 1\nalarm fix-lost " + twelve_ago + " no fix\n");
  // The 2 is the line of the log where this run starts, counted from 1: the point at 35.0 belongs
  // to an earlier run and is skipped.
  navmap::RunWatch watch(dir.path(), 2);
  const navmap::Scene scene = watch.look();
  EXPECT_FALSE(scene.block);
  EXPECT_FALSE(scene.vehicle);
  ASSERT_EQ(scene.track.size(), 2u);
  EXPECT_EQ(scene.track.front().lat, 35.1);
  // The refused route leaves only its own part empty; the track and the alerts are still read. The
  // missing block adds no problem, so the route's is the only one.
  EXPECT_FALSE(scene.route);
  ASSERT_EQ(scene.problems.size(), 1u);
  const std::string said = dir.file("route.state") + ":1: not ";
  EXPECT_EQ(scene.problems.front().compare(0, said.size(), said), 0) << scene.problems.front();
  ASSERT_TRUE(scene.alerts);
  EXPECT_EQ(scene.alerts->satellites, 9);
  // The sources' lost fix, with its age.
  ASSERT_TRUE(scene.stale_for);
  EXPECT_GE(*scene.stale_for, 12);
  // The wide upper bound leaves room for a slow machine.
  EXPECT_LT(*scene.stale_for, 60);
}

TEST(RunWatch, NothingButTheStateOfAnEmptyRunDirectory) {
  support::TempDir dir;
  // Files that are not there are an ordinary state, not a problem to report.
  const navmap::Scene scene = navmap::RunWatch(dir.path(), 1).look();
  EXPECT_TRUE(scene.track.empty());
  EXPECT_FALSE(scene.route);
  EXPECT_FALSE(scene.alerts);
  EXPECT_FALSE(scene.stale_for);
  EXPECT_TRUE(scene.problems.empty());
}

TEST(RunWatch, SecondsSinceTakesUtcTimesWithAndWithoutMilliseconds) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The form without milliseconds drops the fraction, which can make the age up to a second too
  // large; the tolerance of 5 covers that.
  for (const QString& text : {now.addSecs(-30).toString(Qt::ISODate), now.addSecs(-30).toString(Qt::ISODateWithMs)}) {
    const auto since = navmap::secondsSince(text.toStdString());
    ASSERT_TRUE(since) << text.toStdString();
    EXPECT_NEAR(*since, 30, 5) << text.toStdString();
  }
  EXPECT_FALSE(navmap::secondsSince("yesterday"));
}

}  // namespace
