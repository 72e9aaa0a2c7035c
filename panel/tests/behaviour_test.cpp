// The panel's behaviour against a real block: refresh, INPUT, DELETE,
// START/STOP, the mode toggle and the number texts.
#include "panel_testing.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

using namespace panel_testing;

namespace {

// What printf gives with conversion g and the panel's precision.
#ifdef NAVPANEL_COMPACT
constexpr int precision = 6;
#else
constexpr int precision = 10;
#endif

// Builds the expected text with the C library itself, so the panel is held to printf's rounding
// and exponent rules. With 10 digits 35.6812345678 becomes 35.68123457, with 6 it becomes 35.6812.
QString printfText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", precision, value);
  return QString::fromLatin1(text);
}

// The order is part of the contract: the tests compare these fields with lists written as
// distance, turn angle, direction, aim north, aim east.
QList<QLineEdit*> resultFields(GPS& panel) {
  return {panel.Edit_distance, panel.Edit_turn_angle, panel.Edit_direction, panel.Edit_aim_north, panel.Edit_aim_east};
}

QStringList texts(const QList<QLineEdit*>& fields) {
  QStringList shown;
  for (const QLineEdit* field : fields) {
    shown.append(field->text());
  }
  return shown;
}

// Switches the toggle by clicking it, as the operator does; returns the line printed.
QByteArray clickMode(GPS& panel) {
  // The capture has to be open before the click, or the printed line is missed. Each call flips
  // the mode, so a test calling it twice is back in measure mode.
  Capture out(stdout);
  QTest::mouseClick(panel.radioButton_mode, Qt::LeftButton);
  return out.take();
}

}  // namespace

// The block's doubles lie on 4-byte boundaries, so the checks take copies
// (double{...}) rather than references to them.
class BehaviourTest : public QObject {
  Q_OBJECT

 private:
  // One keeper serves the whole class, and each test makes its own panel on that keeper's block.
  // block_ points into what this object holds, so it must not be used after cleanupTestCase() has
  // reset it.
  std::unique_ptr<KeeperHere> kept_;
  SHM_PARAM* block_ = nullptr;

 private slots:
  void initTestCase() {
    try {
      // An exception from starting the keeper is turned into a test failure with its text. Qt Test
      // runs no test functions after a failed initTestCase(), so none of them meets a null block_.
      kept_ = std::make_unique<KeeperHere>();
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    block_ = kept_->keeper.block();
  }

  void cleanupTestCase() { kept_.reset(); }

  // Every test starts from a block as the keeper leaves it.
  void init() {
    // Qt Test calls init() before each data row too, so a mode, run order or target written by one
    // row cannot leak into the next. The identifier is put back because the memset clears it along
    // with the rest.
    std::memset(block_, 0, sizeof *block_);
    block_->shd_param_id = kept_->keeper.id();
  }

  // The panels are locals of the test functions and are gone by now, so a top-level window still
  // present was left behind by something else.
  void cleanup() { QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a dialog was left over"); }

  void startUpWritesIdentifier() {
    // Cleared first, so that the comparison below can only succeed if making the panel writes the
    // identifier.
    block_->shd_param_id = 0;
    Panel panel;
    QCOMPARE(block_->shd_param_id, kept_->keeper.id());
    QCOMPARE(panel.windowTitle(), QString("Navpanel"));
    QVERIFY(panel.Edit_north->placeholderText().isEmpty());
  }

  // An all-zero block has mode 0, so the refresh fills the fix fields but leaves the result fields
  // empty. A zero state character shows as empty text, while zero numbers show as "0". The refresh
  // must also leave the run order and the mode as they were.
  void freshBlock() {
    Panel panel;
    panel.Rcv_Data();
    QCOMPARE(texts({panel.Edit_state, panel.Edit_north, panel.Edit_east, panel.Edit_angle}),
             QStringList({"", "0", "0", "0"}));
    QCOMPARE(texts(resultFields(panel)), QStringList({"", "", "", "", ""}));
    QCOMPARE(block_->on, 0);
    QCOMPARE(block_->mode, 0);
  }

  void numberText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("standard");
    QTest::addColumn<QString>("compact");
    QTest::newRow("more digits than shown") << 35.6812345678 << "35.68123457"
                                            << "35.6812";
    QTest::newRow("trailing zeros dropped") << 139.5 << "139.5"
                                            << "139.5";
    // The exponent here is -5, and conversion g leaves the plain form below -4, so both precisions
    // give the exponent form.
    QTest::newRow("small, exponent form") << 0.0000123 << "1.23e-05"
                                          << "1.23e-05";
    QTest::newRow("zero") << 0.0 << "0"
                          << "0";
    QTest::newRow("negative") << -122.4194155 << "-122.4194155"
                              << "-122.419";
    // Conversion g uses the exponent form once the exponent reaches the precision. This value has
    // exponent 10, enough for either build. The whole number 1000000 has exponent 6, so it stays
    // plain with 10 digits but turns into 1e+06 with 6.
    QTest::newRow("large, exponent form") << 12345678901.0 << "1.23456789e+10"
                                          << "1.23457e+10";
    QTest::newRow("whole number") << 1000000.0 << "1000000"
                                  << "1e+06";
    // 0/0 gives a not-a-number with its sign bit set on x86: Waycalc's
    // turn angle for a fix on the target.
    QTest::newRow("not a number, negative") << std::copysign(std::nan(""), -1.0) << "-nan"
                                            << "-nan";
    QTest::newRow("not a number") << std::copysign(std::nan(""), 1.0) << "nan"
                                  << "nan";
  }

  // Every number the refresh shows, in calculate mode so that all of them are.
  void numberText() {
    QFETCH(double, value);
    QFETCH(QString, standard);
    QFETCH(QString, compact);
#ifdef NAVPANEL_COMPACT
    const QString expected = compact;
#else
    const QString expected = standard;
#endif
    // Checks the table against printf before the panel is involved, so a wrong row is told apart
    // from a wrong panel. Comparing texts also lets the not-a-number rows work, as such values
    // never compare equal as numbers.
    QCOMPARE(printfText(value), expected);
    block_->north = block_->east = block_->angle = value;
    block_->distance = block_->turn_angle = value;
    // Without calculate mode in the block the distance and turn angle would stay empty.
    block_->mode = 1;
    Panel panel;
    panel.Rcv_Data();
    QCOMPARE(texts({panel.Edit_north, panel.Edit_east, panel.Edit_angle, panel.Edit_distance, panel.Edit_turn_angle}),
             QStringList(5, expected));
  }

  void letters_data() {
    QTest::addColumn<char>("state");
    QTest::addColumn<char>("direction");
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("directionText");
    QTest::newRow("valid fix, turn right") << 'A' << 'R' << "A"
                                           << "R";
    QTest::newRow("void fix, turn left") << 'V' << 'L' << "V"
                                         << "L";
    QTest::newRow("nothing received yet") << '\0' << '\0' << ""
                                          << "";
  }

  void letters() {
    QFETCH(char, state);
    QFETCH(char, direction);
    QFETCH(QString, stateText);
    QFETCH(QString, directionText);
    block_->state = state;
    block_->direction = direction;
    // The direction is one of the results, so it is shown only with calculate mode on in the
    // block.
    block_->mode = 1;
    Panel panel;
    panel.Rcv_Data();
    QCOMPARE(panel.Edit_state->text(), stateText);
    QCOMPARE(panel.Edit_direction->text(), directionText);
  }

  // The last two columns are the target expected in the block. Text that is not a finite number as
  // a whole counts as 0, each field on its own: "abc" with "139.7" gives 0 and 139.7.
  void input_data() {
    QTest::addColumn<QString>("north");
    QTest::addColumn<QString>("east");
    QTest::addColumn<bool>("measureMode");
    QTest::addColumn<double>("aimNorth");
    QTest::addColumn<double>("aimEast");
    QTest::newRow("both empty") << ""
                                << "" << false << 0.0 << 0.0;
    QTest::newRow("letters and a number") << "abc"
                                          << "139.7" << false << 0.0 << 139.7;
    QTest::newRow("taken in measure mode too") << "35.5"
                                               << "139.7" << true << 35.5 << 139.7;
    QTest::newRow("exponents") << "3.55e1"
                               << "-1.5E-3" << false << 35.5 << -0.0015;
    QTest::newRow("blanks around") << " 35.25"
                                   << "139.75 " << false << 35.25 << 139.75;
    // The text is refused whole rather than read up to the comma, so the result is 0 and not 35.
    QTest::newRow("comma is no decimal point") << "35,5"
                                               << "139.5" << false << 0.0 << 139.5;
    QTest::newRow("not finite") << "nan"
                                << "inf" << false << 0.0 << 0.0;
    // Beyond the range of a double, so these would read as infinities, and the target becomes 0 as
    // it does for "inf".
    QTest::newRow("too large") << "1e999"
                               << "-1e999" << false << 0.0 << 0.0;
  }

  void input() {
    QFETCH(QString, north);
    QFETCH(QString, east);
    QFETCH(bool, measureMode);
    QFETCH(double, aimNorth);
    QFETCH(double, aimEast);
    // A start value that no row expects. Rows whose result is 0 then prove that INPUT wrote the
    // zero.
    block_->aim_north = 99.0;
    block_->aim_east = 99.0;
    Panel panel;
    // The target fields are read-only until calculate mode is on, so typing needs this click
    // first.
    clickMode(panel);
    QTest::keyClicks(panel.Edit_tg_north, north);
    QTest::keyClicks(panel.Edit_tg_east, east);
    // The field must take each character typed, bad ones included. Otherwise the rows would test
    // some other text than the one they name.
    QCOMPARE(panel.Edit_tg_north->text(), north);
    if (measureMode) {
      // Back to measure mode with the text still in the fields: INPUT has to take it although they
      // are read-only again.
      clickMode(panel);
    }
    QTest::mouseClick(panel.Button_input, Qt::LeftButton);
    QCOMPARE(panel.Edit_aim_north->text(), printfText(aimNorth));
    QCOMPARE(panel.Edit_aim_east->text(), printfText(aimEast));
    QCOMPARE(double{block_->aim_north}, aimNorth);
    QCOMPARE(double{block_->aim_east}, aimEast);
    // The refresh shows the panel's own target, never the block's.
    block_->aim_north = 99.0;
    block_->aim_east = 99.0;
    panel.Rcv_Data();
    QCOMPARE(panel.Edit_aim_north->text(), printfText(aimNorth));
    QCOMPARE(panel.Edit_aim_east->text(), printfText(aimEast));
  }

  // Return in a dialog presses its default button. An empty console and a run order still 0 show
  // that START was not pressed, and the new east target shows that INPUT was. The capture opens
  // after clickMode(), whose own line would otherwise be counted.
  void enterInTargetFieldIsInput() {
    Panel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    clickMode(panel);
    QTest::keyClicks(panel.Edit_tg_north, "35.5");
    QTest::keyClicks(panel.Edit_tg_east, "139.7");
    Capture out(stdout);
    QTest::keyClick(panel.Edit_tg_east, Qt::Key_Return);
    const QByteArray printed = out.take();
    QCOMPARE(printed, QByteArray());
    QCOMPARE(block_->on, 0);
    QCOMPARE(double{block_->aim_east}, 139.7);
  }

  // DELETE empties only the two entry fields. The target already taken stays in the result fields
  // and in the block, and a later refresh still shows it.
  void deleteKeepsTarget() {
    Panel panel;
    clickMode(panel);
    QTest::keyClicks(panel.Edit_tg_north, "35.5");
    QTest::keyClicks(panel.Edit_tg_east, "139.7");
    QTest::mouseClick(panel.Button_input, Qt::LeftButton);
    QTest::mouseClick(panel.Button_delete, Qt::LeftButton);
    QCOMPARE(texts({panel.Edit_tg_north, panel.Edit_tg_east}), QStringList({"", ""}));
    QCOMPARE(texts({panel.Edit_aim_north, panel.Edit_aim_east}), QStringList({"35.5", "139.7"}));
    QCOMPARE(double{block_->aim_north}, 35.5);
    QCOMPARE(double{block_->aim_east}, 139.7);
    panel.Rcv_Data();
    QCOMPARE(texts({panel.Edit_aim_north, panel.Edit_aim_east}), QStringList({"35.5", "139.7"}));
  }

  // Buttons are given by object name and pressed in list order. The console column holds one line
  // for each press, repeats included, and the last column is the order left by the final press.
  void runOrder_data() {
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("calculateMode");
    QTest::addColumn<QByteArray>("console");
    QTest::addColumn<int>("on");
    QTest::newRow("start twice") << QStringList{"Button_start", "Button_start"} << false
                                 << QByteArray("start!\nstart!\n") << 1;
    QTest::newRow("start then stop") << QStringList{"Button_start", "Button_stop"} << false
                                     << QByteArray("start!\nstop!\n") << 0;
    QTest::newRow("stop then start") << QStringList{"Button_stop", "Button_start"} << false
                                     << QByteArray("stop!\nstart!\n") << 1;
    QTest::newRow("start in calculate mode") << QStringList{"Button_start"} << true << QByteArray("start!\n") << 1;
  }

  void runOrder() {
    QFETCH(QStringList, buttons);
    QFETCH(bool, calculateMode);
    QFETCH(QByteArray, console);
    QFETCH(int, on);
    Panel panel;
    if (calculateMode) {
      // Done before the capture opens, so the line about the mode stays out of the expected
      // console text.
      clickMode(panel);
    }
    Capture out(stdout);
    for (const QString& name : buttons) {
      QTest::mouseClick(panel.findChild<QPushButton*>(name), Qt::LeftButton);
    }
    const QByteArray printed = out.take();
    QCOMPARE(printed, console);
    QCOMPARE(block_->on, on);
    // START and STOP must leave the mode alone, whichever it was.
    QCOMPARE(block_->mode, calculateMode ? 1 : 0);
  }

  // Walks the toggle through both directions. Keys typed before the first click are dropped, since
  // the target fields start read-only. After the click the same keys arrive, and switching back
  // locks the fields again but keeps their text.
  void modeToggle() {
    Panel panel;
    QTest::keyClicks(panel.Edit_tg_north, "35");
    QVERIFY(panel.Edit_tg_north->text().isEmpty());

    QCOMPARE(clickMode(panel), QByteArray("calculate mode\n"));
    QVERIFY(panel.radioButton_mode->isChecked());
    QCOMPARE(block_->mode, 1);
    QVERIFY(!panel.Edit_tg_north->isReadOnly());
    QVERIFY(!panel.Edit_tg_east->isReadOnly());
    QTest::keyClicks(panel.Edit_tg_north, "35");
    QCOMPARE(panel.Edit_tg_north->text(), QString("35"));

    QCOMPARE(clickMode(panel), QByteArray("measure mode\n"));
    QVERIFY(!panel.radioButton_mode->isChecked());
    QCOMPARE(block_->mode, 0);
    QVERIFY(panel.Edit_tg_north->isReadOnly());
    QVERIFY(panel.Edit_tg_east->isReadOnly());
    QCOMPARE(panel.Edit_tg_north->text(), QString("35"));
  }

  // Leaving calculate mode freezes the result fields instead of clearing them. In the second half
  // the block holds a distance of 10, yet the field keeps 1250.5, while north, part of the fix,
  // still follows the block to 35.75.
  void measureModeKeepsResults() {
    block_->distance = 1250.5;
    block_->turn_angle = -12.25;
    block_->direction = 'L';
    Panel panel;
    clickMode(panel);
    QTest::keyClicks(panel.Edit_tg_north, "35.5");
    QTest::keyClicks(panel.Edit_tg_east, "139.7");
    panel.Input();
    panel.Rcv_Data();
    const QStringList shown = {"1250.5", "-12.25", "L", "35.5", "139.7"};
    QCOMPARE(texts(resultFields(panel)), shown);

    clickMode(panel);
    block_->north = 35.75;
    block_->distance = 10.0;
    block_->turn_angle = 1.0;
    block_->direction = 'R';
    panel.Rcv_Data();
    QCOMPARE(panel.Edit_north->text(), QString("35.75"));
    QCOMPARE(texts(resultFields(panel)), shown);
  }

  // A block left in calculate mode by an earlier panel: results from the
  // first refresh, the toggle off, and the target 0 until INPUT.
  void blockAlreadyInCalculateMode() {
    block_->mode = 1;
    block_->aim_north = 12.5;
    block_->aim_east = 34.5;
    block_->distance = 812.25;
    block_->turn_angle = 45.5;
    block_->direction = 'S';
    Panel panel;
    QVERIFY(!panel.radioButton_mode->isChecked());
    QVERIFY(panel.Edit_tg_north->isReadOnly());
    panel.Rcv_Data();
    // Results appear with the toggle off, so the refresh goes by the block's mode and not by the
    // button. The target reads 0 rather than the block's 12.5 and 34.5, because the panel shows
    // the one it holds itself.
    QCOMPARE(texts(resultFields(panel)), QStringList({"812.25", "45.5", "S", "0", "0"}));
    QCOMPARE(block_->mode, 1);
  }

  void refreshEverySecond() {
    Panel panel;
    block_->north = 35.6812345678;
    // Rcv_Data() is not called here. The macro runs the event loop while it waits, so the panel's
    // own one-second timer has to bring the value in.
    QTRY_COMPARE_WITH_TIMEOUT(panel.Edit_north->text(), printfText(35.6812345678), 3000);
  }
};

QTEST_MAIN(BehaviourTest)
#include "behaviour_test.moc"
