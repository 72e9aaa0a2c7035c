// The panel without a block: it opens, says so, writes nothing, and
// attaches by itself once the keeper has made the block.
#include "panel_testing.h"

#include "support/process.h"
#include "support/temp_dir.h"
#include "testing/keeper.h"
#include "testing/key_dir.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>

using namespace panel_testing;

namespace {

// Runs the panel where no block can be found, then lets a keeper start behind it. Each test makes
// its directory and moves into it before making the panel, since the panel searches from the
// working directory. The tests then check the messages, the placeholders and that no segment is
// created. The last one starts a real keeper and expects the open panel to attach on its own
// timer. These fields should read "no block" until then.
QList<QLineEdit*> shownFields(GPS& panel) {
  return {panel.Edit_state,    panel.Edit_north,      panel.Edit_east,     panel.Edit_angle,
          panel.Edit_distance, panel.Edit_turn_angle, panel.Edit_direction};
}

// A panel made without a block, its start-up messages kept out of the log.
std::unique_ptr<Panel> quietPanel() {
  Capture out(stdout);
  Capture err(stderr);
  return std::make_unique<Panel>();
}

}  // namespace

class NoBlockTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a dialog was left over"); }

  void opens_data() {
    QTest::addColumn<bool>("keeperFile");
    // Only the beginning of the error output is compared, as the rest names a directory that
    // changes from run to run.
    QTest::addColumn<QByteArray>("firstError");
    QTest::newRow("keeper not running") << true << QByteArray("Navpanel: no shared block");
    QTest::newRow("no keeper file here") << false << QByteArray("ftok(): No such file or directory\n");
  }

  void opens() {
    QFETCH(bool, keeperFile);
    QFETCH(QByteArray, firstError);
    std::unique_ptr<shm_testing::KeyDir> keyDir;
    support::TempDir empty;
    QString dir = QString::fromStdString(empty.path());
    // Two ways of having no block: a directory with the keeper's file but no keeper, and an empty
    // one where ftok() already fails for want of the file.
    if (keeperFile) {
      keyDir = std::make_unique<shm_testing::KeyDir>();
      dir = QString::fromStdString(keyDir->path());
    }
    // Must come before the panel is made, as the message checked below names this directory.
    WorkingDirectory here(dir);

    Capture out(stdout);
    Capture err(stderr);
    auto panel = std::make_unique<Panel>();
    const QByteArray printed = out.take();
    const QByteArray errors = err.take();
    QCOMPARE(printed, QByteArray("Can't Access to the Shared Memory !! \n"));
    QVERIFY2(errors.startsWith(firstError), errors.constData());
    QVERIFY2(errors.contains("Navpanel: no shared block for " + dir.toLocal8Bit() + "/seghold"), errors.constData());

    QVERIFY(panel->windowTitle().startsWith("Navpanel - no shared block"));
    for (QLineEdit* field : shownFields(*panel)) {
      QCOMPARE(field->placeholderText(), QString("no block"));
    }

    // Waiting for the block is silent and shows nothing.
    Capture quiet(stdout);
    panel->Rcv_Data();
    const QByteArray refreshed = quiet.take();
    QCOMPARE(refreshed, QByteArray());
    for (QLineEdit* field : shownFields(*panel)) {
      QCOMPARE(field->text(), QString());
    }
  }

  void buttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("START") << "Button_start" << QByteArray("Navpanel: START ignored: no shared block");
    QTest::newRow("STOP") << "Button_stop" << QByteArray("Navpanel: STOP ignored: no shared block");
    QTest::newRow("INPUT") << "Button_input" << QByteArray("Navpanel: INPUT ignored: no shared block");
    QTest::newRow("mode toggle") << "radioButton_mode"
                                 << QByteArray("Navpanel: calculate mode ignored: no shared block");
  }

  void buttons() {
    QFETCH(QString, button);
    QFETCH(QByteArray, said);
    shm_testing::KeyDir keyDir;
    WorkingDirectory here(QString::fromStdString(keyDir.path()));
    auto panel = quietPanel();

    Capture out(stdout);
    Capture err(stderr);
    // Looked up through the common base class, so the same line presses the push buttons and the
    // radio button.
    QTest::mouseClick(panel->findChild<QAbstractButton*>(button), Qt::LeftButton);
    const QByteArray printed = out.take();
    const QByteArray errors = err.take();
    QCOMPARE(printed, QByteArray());
    QVERIFY2(errors.startsWith(said), errors.constData());

    // A click normally checks a radio button, so finding it unchecked shows that the refused mode
    // is not left on display. The target fields stay locked for the same reason.
    QVERIFY(!panel->radioButton_mode->isChecked());
    QVERIFY(panel->Edit_tg_north->isReadOnly());
    QCOMPARE(panel->Edit_aim_north->text(), QString());
    // With no creation flag shmget() only looks for a segment, so a negative result means that
    // none exists under this key.
    QVERIFY2(shmget(keyDir.key(), 0, 0) < 0, "a segment appeared under the panel's key");
  }

  // A panel started a moment before the keeper.
  void keeperAppears() {
    shm_testing::KeyDir keyDir;
    WorkingDirectory here(QString::fromStdString(keyDir.path()));
    auto panel = quietPanel();

    // Started after the panel on purpose: its first search has already failed, and only a later
    // refresh can find the block.
    support::Process keeper(keyDir.path(), shm_testing::segholdProgram());
    int id = -1;
    SHM_PARAM* block = nullptr;
    try {
      block = shm_testing::attachWhenKept(keyDir.key(), &id, std::chrono::seconds(5));
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    block->north = 35.5;
    // The wait leaves room for more than one turn of the one-second timer, which has to attach
    // first and then show the value.
    QTRY_COMPARE_WITH_TIMEOUT(panel->Edit_north->text(), QString("35.5"), 3000);
    QCOMPARE(panel->windowTitle(), QString("Navpanel"));
    QCOMPARE(panel->Edit_north->placeholderText(), QString());
    QCOMPARE(block->shd_param_id, id);

    Capture out(stdout);
    QTest::mouseClick(panel->Button_start, Qt::LeftButton);
    const QByteArray printed = out.take();
    QCOMPARE(printed, QByteArray("start!\n"));
    QCOMPARE(block->on, 1);

    block->status = 255;
    // The keeper has to end by itself with 0 within three seconds of the status write above.
    QCOMPARE(keeper.waitForExit(std::chrono::seconds(3)), std::optional<int>(0));
    // The test attached this block itself, apart from the panel, so it also detaches it.
    shmdt(block);
  }
};

QTEST_MAIN(NoBlockTest)
#include "noblock_test.moc"
