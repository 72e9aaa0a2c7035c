// Tiles of an MBTiles file: rows counted from the south in the file, from
// the north on the map; a missing or bad file refused by name.
#include "mbtiles.h"

#include "support/temp_dir.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class Tiles : public ::testing::Test {
 protected:
  // The SQLite driver is a plugin, found through the application.
  int argc_ = 1;
  char name_[16] = "mbtiles_test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_{argc_, argv_};
  support::TempDir dir_;

  // A file with the tables given, and one red tile at zoom 3, column 5,
  // file row 1 (row 6 from the north).
  std::string make(const char* tables) {
    const std::string path = dir_.file("tiles.mbtiles");
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
      db.setDatabaseName(QString::fromStdString(path));
      EXPECT_TRUE(db.open());
      QSqlQuery q(db);
      EXPECT_TRUE(q.exec(tables));
      if (std::string(tables).find("tile_data") != std::string::npos) {
        QImage red(256, 256, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        q.prepare("INSERT INTO tiles VALUES (3, 5, 1, ?)");
        q.addBindValue(png);
        EXPECT_TRUE(q.exec());
      }
      db.close();
    }
    QSqlDatabase::removeDatabase("make");
    return path;
  }
};

TEST_F(Tiles, RowsFromTheNorthOnTheMapFromTheSouthInTheFile) {
  navmap::MBTiles tiles(
      make("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)"));
  const QImage tile = tiles.tile(3, 5, 6);
  ASSERT_FALSE(tile.isNull());
  EXPECT_EQ(tile.pixelColor(128, 128), QColor(Qt::red));
  EXPECT_TRUE(tiles.tile(3, 5, 1).isNull());
  EXPECT_TRUE(tiles.tile(4, 5, 6).isNull());
  EXPECT_FALSE(tiles.tile(3, 5, 6).isNull());  // again, from what it keeps
}

TEST_F(Tiles, AMissingOrBadFileIsRefusedByName) {
  const std::string missing = dir_.file("none.mbtiles");
  const std::string text = dir_.write("text.mbtiles", "not a database at all, but long enough to look at\n");
  const std::string other = make("CREATE TABLE roads (name TEXT)");
  struct Case {
    std::string path, says;
  } cases[] = {
      {missing, "no tiles file " + missing},
      {dir_.path(), "cannot read the tiles file " + dir_.path()},
      {text, "cannot read the tiles file " + text + ": "},
      {other, "cannot read the tiles file " + other + ": no MBTiles tile set"},
  };
  for (const Case& c : cases) {
    try {
      navmap::MBTiles tiles(c.path);
      ADD_FAILURE() << c.path << " was taken";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).compare(0, c.says.size(), c.says), 0) << error.what();
    }
  }
}

}  // namespace
