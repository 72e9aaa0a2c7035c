// The panel's form: widget tree, layouts, timer, slots, focus chain,
// opening size and texts, against a real block.
#include "panel_testing.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

using namespace panel_testing;

namespace {

#ifdef NAVPANEL_COMPACT
// Holds the form to a table of its widgets, which most of the tests here read from. form() lists
// each widget with its class, parent, place and text, and members() ties the same names to the
// panel's pointers. The tests look widgets up by object name and compare them with the table, one
// fresh panel for each test or data row. Layouts, timer, slots, focus order and opening size are
// checked directly. A changed form therefore needs its table entry, its place in members() and
// perhaps the focus chain changed together.
const QRect groupBox1Geometry(20, 20, 184, 135);
const QRect groupBox3Geometry(20, 162, 219, 170);
const QSize openingSize(416, 360);
#else
// The two builds differ in these three values only. All other rectangles in form() hold for both.
const QRect groupBox1Geometry(20, 20, 190, 140);
const QRect groupBox3Geometry(20, 170, 219, 170);
const QSize openingSize(420, 360);
#endif

// One widget of the form; a widget in a grid has no geometry but a cell.
struct Expected {
  // The object name, which must also be the name of the GPS member pointing to the widget.
  const char* name;
  // The exact class name from the meta object, so a subclass with its own Q_OBJECT would not
  // match.
  const char* kind;
  // Object name of the direct parent widget; "GPS" is the dialog itself.
  const char* parent;
  // Relative to the parent, and compared only when row is absolute. Grid entries leave it empty.
  QRect geometry;
  int row;
  int column;
  // Title, caption or content as shownText() reads it. It doubles as the source text in
  // translation(), where an empty one must stay empty.
  const char* text;
};

// Marks a widget placed by its rectangle. Grid rows start at 0, so -1 cannot be a real cell. The
// tests look at row alone to tell the two kinds apart.
constexpr int absolute = -1;

// The whole form in creation order.
const std::vector<Expected>& form() {
  // Built on the first call and kept, so the references handed out and the indexes used as test
  // data stay valid. The order matters: creationOrder() compares it entry by entry, with each box
  // followed by its own children.
  static const std::vector<Expected> widgets = {
      {"groupBox1", "QGroupBox", "GPS", groupBox1Geometry, absolute, absolute, "GPS-DATA"},
      {"Edit_state", "QLineEdit", "groupBox1", {}, 0, 1, ""},
      {"Edit_north", "QLineEdit", "groupBox1", {}, 1, 1, ""},
      {"Label1", "QLabel", "groupBox1", {}, 0, 0, "state"},
      {"Label2", "QLabel", "groupBox1", {}, 1, 0, "north"},
      {"Edit_east", "QLineEdit", "groupBox1", {}, 2, 1, ""},
      {"Label3", "QLabel", "groupBox1", {}, 2, 0, "east"},
      {"Edit_angle", "QLineEdit", "groupBox1", {}, 3, 1, ""},
      {"Label", "QLabel", "groupBox1", {}, 3, 0, "angle"},
      {"groupBox2", "QGroupBox", "GPS", QRect(220, 20, 170, 81), absolute, absolute, "TARGET-INPUT"},
      {"Label5", "QLabel", "groupBox2", {}, 0, 0, "north"},
      {"Edit_tg_north", "QLineEdit", "groupBox2", {}, 0, 1, ""},
      {"Edit_tg_east", "QLineEdit", "groupBox2", {}, 1, 1, ""},
      {"Label6", "QLabel", "groupBox2", {}, 1, 0, "east"},
      {"buttonGroup1", "QGroupBox", "GPS", QRect(250, 230, 140, 100), absolute, absolute, "ON/OFF"},
      {"Button_start", "QPushButton", "buttonGroup1", QRect(30, 20, 81, 31), absolute, absolute, "START"},
      {"Button_stop", "QPushButton", "buttonGroup1", QRect(30, 60, 81, 31), absolute, absolute, "STOP"},
      {"groupBox3", "QGroupBox", "GPS", groupBox3Geometry, absolute, absolute, "CALCULATION-RESULT"},
      {"Label7", "QLabel", "groupBox3", {}, 0, 0, "distance"},
      {"Label8", "QLabel", "groupBox3", {}, 1, 0, "turn-angle"},
      {"Label9", "QLabel", "groupBox3", {}, 2, 0, "direction"},
      {"Label10", "QLabel", "groupBox3", {}, 3, 0, "aim-north"},
      {"Label11", "QLabel", "groupBox3", {}, 4, 0, "aim-east"},
      {"Edit_turn_angle", "QLineEdit", "groupBox3", {}, 1, 1, ""},
      {"Edit_distance", "QLineEdit", "groupBox3", {}, 0, 1, ""},
      {"Edit_direction", "QLineEdit", "groupBox3", {}, 2, 1, ""},
      {"Edit_aim_north", "QLineEdit", "groupBox3", {}, 3, 1, ""},
      {"Edit_aim_east", "QLineEdit", "groupBox3", {}, 4, 1, ""},
      {"groupBox4", "QGroupBox", "GPS", QRect(250, 160, 140, 53), absolute, absolute, "MODE"},
      {"radioButton_mode", "QRadioButton", "groupBox4", QRect(10, 20, 123, 20), absolute, absolute, "calculate mode"},
      {"Button_input", "QPushButton", "GPS", QRect(220, 110, 71, 31), absolute, absolute, "INPUT"},
      {"Button_delete", "QPushButton", "GPS", QRect(320, 110, 71, 31), absolute, absolute, "DELETE"},
  };
  return widgets;
}

// The member pointers by their own names, to match against object names.
std::map<QString, QWidget*> members(GPS& d) {
// Makes the key from the member's own name, so the name and the pointer cannot drift apart.
#define MEMBER(m) \
  { QStringLiteral(#m), d.m }
  // The pointers belong to the panel passed in, so the map is made anew for each one. widgets()
  // uses at(), which throws for an unknown name: a widget added to form() must be added here as
  // well.
  return {MEMBER(groupBox1),     MEMBER(Edit_state),       MEMBER(Edit_north),     MEMBER(Label1),
          MEMBER(Label2),        MEMBER(Edit_east),        MEMBER(Label3),         MEMBER(Edit_angle),
          MEMBER(Label),         MEMBER(groupBox2),        MEMBER(Label5),         MEMBER(Edit_tg_north),
          MEMBER(Edit_tg_east),  MEMBER(Label6),           MEMBER(buttonGroup1),   MEMBER(Button_start),
          MEMBER(Button_stop),   MEMBER(groupBox3),        MEMBER(Label7),         MEMBER(Label8),
          MEMBER(Label9),        MEMBER(Label10),          MEMBER(Label11),        MEMBER(Edit_turn_angle),
          MEMBER(Edit_distance), MEMBER(Edit_direction),   MEMBER(Edit_aim_north), MEMBER(Edit_aim_east),
          MEMBER(groupBox4),     MEMBER(radioButton_mode), MEMBER(Button_input),   MEMBER(Button_delete)};
#undef MEMBER
}

QString shownText(const QWidget* widget) {
  if (auto* box = qobject_cast<const QGroupBox*>(widget)) {
    return box->title();
  }
  if (auto* label = qobject_cast<const QLabel*>(widget)) {
    return label->text();
  }
  // The common base class covers push buttons and the radio button alike.
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return button->text();
  }
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    return edit->text();
  }
  // Matches no text in the table, so a widget of an unexpected kind fails the comparison instead
  // of passing as empty.
  return QStringLiteral("<no text>");
}

// Named widgets below `parent`, depth first, in the order of their creation.
void collect(const QObject* parent, QStringList* names) {
  // Qt keeps children in the order they were added, though raising or lowering a widget moves it
  // in the list. The order found is therefore that of creation only while nothing restacks the
  // widgets.
  for (const QObject* child : parent->children()) {
    if (child->isWidgetType() && !child->objectName().isEmpty()) {
      names->append(child->objectName());
    }
    // Goes down through nameless children and non-widgets too, so a named widget below one of them
    // is still found.
    collect(child, names);
  }
}

// Marks every text of the context "GPS" so that its use shows.
class MarkingTranslator : public QTranslator {
 public:
  // Turns "START" into "<START>", which shows whether a text really passed through translation. An
  // empty result tells Qt there is no translation, and it falls back to the source text. That
  // happens for other contexts and for the bare "%1", which holds no words of its own.
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "GPS") != 0 || qstrcmp(source, "%1") == 0) {
      return {};
    }
    return QStringLiteral("<%1>").arg(QString::fromLatin1(source));
  }
  // The base class calls itself empty when no translation file is loaded. Qt then reports the
  // installation as failed and sends no language change.
  bool isEmpty() const override { return false; }
};

}  // namespace

class FormTest : public QObject {
  Q_OBJECT

 private:
  // Keeps the block there for all the tests. Nothing is reset between them, as they look at the
  // form and not at the block's values.
  std::unique_ptr<KeeperHere> kept_;

 private slots:
  void initTestCase() {
    try {
      kept_ = std::make_unique<KeeperHere>();
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
  }

  void cleanupTestCase() { kept_.reset(); }

  void cleanup() { QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a dialog was left over"); }

  // One row for each table entry, so a failure names its widget. Only the index travels through
  // the test data, since Expected is not a type that Qt's meta system knows.
  void widgets_data() {
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < form().size(); ++i) {
      QTest::newRow(form()[i].name) << static_cast<int>(i);
    }
  }

  void widgets() {
    QFETCH(int, index);
    const Expected& e = form()[static_cast<size_t>(index)];
    Panel panel;
    // Shown, so that the layouts have had their say about sizes.
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* widget = panel.findChild<QWidget*>(QString::fromLatin1(e.name));
    QVERIFY(widget != nullptr);
    // The member pointer and the child found by name must be the same object.
    QCOMPARE(members(panel).at(QString::fromLatin1(e.name)), widget);
    QCOMPARE(widget->metaObject()->className(), e.kind);
    QCOMPARE(widget->parentWidget()->objectName(), QString::fromLatin1(e.parent));
    QCOMPARE(shownText(widget), QString::fromLatin1(e.text));
    if (e.row == absolute) {
      QCOMPARE(widget->geometry(), e.geometry);
    } else {
      // The box's own layout is a column whose single item is the grid, hence the step through
      // itemAt(0).
      auto* grid = qobject_cast<QGridLayout*>(widget->parentWidget()->layout()->itemAt(0)->layout());
      QVERIFY(grid != nullptr);
      const int at = grid->indexOf(widget);
      QVERIFY(at >= 0);
      int row, column, rowSpan, columnSpan;
      grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
      QCOMPARE(row, e.row);
      QCOMPARE(column, e.column);
      QCOMPARE(rowSpan, 1);
      QCOMPARE(columnSpan, 1);
      // No alignment of its own means that the widget fills its cell.
      QCOMPARE(grid->itemAt(at)->alignment(), Qt::Alignment());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      // Holds for the two target fields as well, because the panel opens in measure mode.
      QVERIFY(edit->isReadOnly());
    }
  }

  void creationOrder() {
    Panel panel;
    QStringList created;
    collect(&panel, &created);
    QStringList expected;
    for (const Expected& e : form()) {
      expected.append(QString::fromLatin1(e.name));
    }
    QCOMPARE(created, expected);
    // collect() skips nameless widgets, while this count includes them, so an extra widget without
    // a name is caught here.
    QCOMPARE(panel.findChildren<QWidget*>().size(), expected.size());
  }

  void gridLayouts_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("rows");
    QTest::newRow("GPS-DATA") << "groupBox1" << 4;
    QTest::newRow("TARGET-INPUT") << "groupBox2" << 2;
    QTest::newRow("CALCULATION-RESULT") << "groupBox3" << 5;
  }

  void gridLayouts() {
    QFETCH(QString, box);
    QFETCH(int, rows);
    Panel panel;
    const std::map<QString, QGridLayout*> grids = {{"groupBox1", panel.groupBox1Layout},
                                                   {"groupBox2", panel.groupBox2Layout},
                                                   {"groupBox3", panel.groupBox3Layout}};
    // Each box has an outer column for margins and spacing, with the grid as its only item.
    // Aligning the grid to the top keeps the rows together when the box is taller than they need.
    auto* column = qobject_cast<QVBoxLayout*>(panel.findChild<QGroupBox*>(box)->layout());
    QVERIFY(column != nullptr);
    QCOMPARE(column->spacing(), 6);
    QCOMPARE(column->contentsMargins(), QMargins(11, 11, 11, 11));
    QCOMPARE(column->count(), 1);
    QCOMPARE(column->itemAt(0)->layout(), grids.at(box));
    QCOMPARE(grids.at(box)->alignment(), Qt::AlignTop);
    QCOMPARE(grids.at(box)->rowCount(), rows);
    QCOMPARE(grids.at(box)->columnCount(), 2);
  }

  void refreshTimer() {
    Panel panel;
    // Direct children only, so a timer owned by some widget inside the form is not counted.
    const QList<QTimer*> timers = panel.findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QVERIFY(timers[0]->objectName().isEmpty());
    QCOMPARE(timers[0]->interval(), 1000);
    QVERIFY(!timers[0]->isSingleShot());
    QVERIFY(timers[0]->isActive());
  }

  void slotsInOrder() {
    const QMetaObject& meta = GPS::staticMetaObject;
    QCOMPARE(meta.className(), "GPS");
    QCOMPARE(meta.superClass(), &QDialog::staticMetaObject);
    QStringList added;
    // Starting at methodOffset() leaves out what QDialog and its bases declare. The loop then sees
    // only what GPS adds, and a signal or an invokable method among it fails the type check.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
      const QMetaMethod method = meta.method(i);
      QCOMPARE(method.methodType(), QMetaMethod::Slot);
      QCOMPARE(method.access(), QMetaMethod::Protected);
      added.append(QString::fromLatin1(method.methodSignature()));
    }
    QCOMPARE(added,
             QStringList({"languageChange()", "Input()", "Delete()", "Start()", "Stop()", "Mode()", "Rcv_Data()"}));
    // Equal when GPS declares no properties of its own.
    QCOMPARE(meta.propertyOffset(), meta.propertyCount());
  }

  void identity_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("modal");
    QTest::addColumn<QString>("objectName");
    QTest::newRow("as the program makes it") << QByteArray() << false << "GPS";
    QTest::newRow("named and modal") << QByteArray("second") << true << "second";
  }

  void identity() {
    QFETCH(QByteArray, name);
    QFETCH(bool, modal);
    QFETCH(QString, objectName);
    // A null array stands for no name at all. It has to become a null pointer here, because
    // constData() of a null array gives an empty string instead.
    Panel panel(nullptr, name.isNull() ? nullptr : name.constData(), modal);
    QCOMPARE(panel.objectName(), objectName);
    QCOMPARE(panel.isModal(), modal);
    QCOMPARE(panel.windowTitle(), QString("Navpanel"));
    QVERIFY(!panel.radioButton_mode->isChecked());
    // Qt does not let a click uncheck an auto-exclusive radio button, so it must be off for the
    // button to work as a toggle.
    QVERIFY(!panel.radioButton_mode->autoExclusive());
  }

  void focusChain() {
    Panel panel;
    panel.show();
    // Without an active window there is no focus widget, and the key presses below would have no
    // target.
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    panel.Edit_state->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), panel.Edit_state);
    // The order after Edit_state, ending with Edit_state again, so the 16 presses also prove that
    // the chain closes.
    const QStringList chain = {"Edit_north",       "Edit_east",      "Edit_angle",     "Edit_tg_north",
                               "Edit_tg_east",     "Button_start",   "Button_stop",    "Edit_turn_angle",
                               "Edit_distance",    "Edit_direction", "Edit_aim_north", "Edit_aim_east",
                               "radioButton_mode", "Button_input",   "Button_delete",  "Edit_state"};
    QStringList visited;
    for (int i = 0; i < chain.size(); ++i) {
      // Each Tab goes to whichever widget holds the focus now, so one wrong step shows in the rest
      // of the list.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited, chain);
  }

  void size() {
    Panel panel;
    QCOMPARE(panel.size(), openingSize);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Compared a second time because showing activates the layouts, which could make the window
    // grow.
    QCOMPARE(panel.size(), openingSize);
  }

  void translation() {
    Panel panel;
    MarkingTranslator marking;
    QVERIFY(QCoreApplication::installTranslator(&marking));
    // The language change reaches the panel through the event loop, so the title is waited for.
    // The other texts are read only after it has changed.
    QTRY_COMPARE(panel.windowTitle(), QString("<Navpanel>"));
    for (const Expected& e : form()) {
      const QString literal = QString::fromLatin1(e.text);
      QCOMPARE(shownText(panel.findChild<QWidget*>(e.name)), literal.isEmpty() ? literal : "<" + literal + ">");
    }
    // Removed while the panel is alive, to show that the source texts come back without a new
    // panel.
    QVERIFY(QCoreApplication::removeTranslator(&marking));
    QTRY_COMPARE(panel.windowTitle(), QString("Navpanel"));
    for (const Expected& e : form()) {
      QCOMPARE(shownText(panel.findChild<QWidget*>(e.name)), QString::fromLatin1(e.text));
    }
    QCOMPARE(panel.windowTitle(), QString("Navpanel"));
  }
};

QTEST_MAIN(FormTest)
#include "form_test.moc"
