// The panel's form: widgets, layouts, connections, refresh timer and texts.
#include "GPS.h"
#include "variant.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The parent owns the widget and deletes it, so the form has no cleanup of its own. The object
// name is what Qt's findChild and style sheets go by.
template <class Widget>
Widget* make(QWidget* parent, const char* name) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A group box that lays its children out in a grid aligned to the top,
// nested in a vertical layout that keeps the margins from the frame.
QGroupBox* gridBox(QWidget* parent, const char* name, const QRect& geometry, QGridLayout** grid) {
  auto* box = make<QGroupBox>(parent, name);
  box->setGeometry(geometry);
  // Constructed with the box as parent, this becomes the layout of the box itself.
  auto* column = new QVBoxLayout(box);
  column->setSpacing(6);
  column->setContentsMargins(11, 11, 11, 11);
  *grid = new QGridLayout();
  // The grid was made without a parent and gets its owner here; the caller needs the pointer to
  // place its fields and labels.
  column->addLayout(*grid);
  (*grid)->setAlignment(Qt::AlignTop);
  return box;
}

// Read-only from the start; Mode later opens just the two target fields for typing.
QLineEdit* field(QGroupBox* box, const char* name, QGridLayout* grid, int row, int column) {
  auto* edit = make<QLineEdit>(box, name);
  edit->setReadOnly(true);
  grid->addWidget(edit, row, column);
  return edit;
}

QLabel* label(QGroupBox* box, const char* name, QGridLayout* grid, int row, int column) {
  auto* text = make<QLabel>(box, name);
  grid->addWidget(text, row, column);
  return text;
}

// The geometry is relative to the parent: Button_start at (30, 20) in a box at (250, 230) appears
// at (280, 250) in the dialog.
QPushButton* button(QWidget* parent, const char* name, const QRect& geometry) {
  auto* push = make<QPushButton>(parent, name);
  push->setGeometry(geometry);
  return push;
}

}  // namespace

GPS::GPS(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl) : QDialog(parent, fl) {
  setObjectName(QString::fromLatin1(name != nullptr ? name : "GPS"));
  setModal(modal);

  // Runs before any widget exists and so must not touch one. It settles whether the panel has its
  // block, which showBlockState reads when the texts are set at the end.
  startUp();

  groupBox1 = gridBox(this, "groupBox1", variant::groupBox1Geometry, &groupBox1Layout);
  Edit_state = field(groupBox1, "Edit_state", groupBox1Layout, 0, 1);
  Edit_north = field(groupBox1, "Edit_north", groupBox1Layout, 1, 1);
  Label1 = label(groupBox1, "Label1", groupBox1Layout, 0, 0);
  Label2 = label(groupBox1, "Label2", groupBox1Layout, 1, 0);
  Edit_east = field(groupBox1, "Edit_east", groupBox1Layout, 2, 1);
  Label3 = label(groupBox1, "Label3", groupBox1Layout, 2, 0);
  Edit_angle = field(groupBox1, "Edit_angle", groupBox1Layout, 3, 1);
  Label = label(groupBox1, "Label", groupBox1Layout, 3, 0);

  groupBox2 = gridBox(this, "groupBox2", QRect(220, 20, 170, 81), &groupBox2Layout);
  Label5 = label(groupBox2, "Label5", groupBox2Layout, 0, 0);
  Edit_tg_north = field(groupBox2, "Edit_tg_north", groupBox2Layout, 0, 1);
  Edit_tg_east = field(groupBox2, "Edit_tg_east", groupBox2Layout, 1, 1);
  Label6 = label(groupBox2, "Label6", groupBox2Layout, 1, 0);

  // Only frames and titles the two buttons; they are not exclusive.
  buttonGroup1 = make<QGroupBox>(this, "buttonGroup1");
  buttonGroup1->setGeometry(250, 230, 140, 100);
  Button_start = button(buttonGroup1, "Button_start", QRect(30, 20, 81, 31));
  connect(Button_start, &QPushButton::clicked, this, &GPS::Start);
  Button_stop = button(buttonGroup1, "Button_stop", QRect(30, 60, 81, 31));
  connect(Button_stop, &QPushButton::clicked, this, &GPS::Stop);

  groupBox3 = gridBox(this, "groupBox3", variant::groupBox3Geometry, &groupBox3Layout);
  Label7 = label(groupBox3, "Label7", groupBox3Layout, 0, 0);
  Label8 = label(groupBox3, "Label8", groupBox3Layout, 1, 0);
  Label9 = label(groupBox3, "Label9", groupBox3Layout, 2, 0);
  Label10 = label(groupBox3, "Label10", groupBox3Layout, 3, 0);
  Label11 = label(groupBox3, "Label11", groupBox3Layout, 4, 0);
  // Qt's Tab order follows creation and not the grid, so moving this line changes the focus order:
  // the turn angle in row 1 is made before the distance in row 0.
  Edit_turn_angle = field(groupBox3, "Edit_turn_angle", groupBox3Layout, 1, 1);
  Edit_distance = field(groupBox3, "Edit_distance", groupBox3Layout, 0, 1);
  Edit_direction = field(groupBox3, "Edit_direction", groupBox3Layout, 2, 1);
  Edit_aim_north = field(groupBox3, "Edit_aim_north", groupBox3Layout, 3, 1);
  Edit_aim_east = field(groupBox3, "Edit_aim_east", groupBox3Layout, 4, 1);

  groupBox4 = make<QGroupBox>(this, "groupBox4");
  groupBox4->setGeometry(250, 160, 140, 53);
  radioButton_mode = make<QRadioButton>(groupBox4, "radioButton_mode");
  radioButton_mode->setGeometry(10, 20, 123, 20);
  // A lone toggle: a second click must switch it off again.
  radioButton_mode->setAutoExclusive(false);
  // Connected to clicked and not to toggled, because Mode calls setChecked to undo a click when
  // there is no block; toggled would then call Mode again.
  connect(radioButton_mode, &QRadioButton::clicked, this, &GPS::Mode);

  Button_input = button(this, "Button_input", QRect(220, 110, 71, 31));
  connect(Button_input, &QPushButton::clicked, this, &GPS::Input);
  // Otherwise the dialog makes START its default, and Enter in a target
  // field would set the vehicle off instead of entering the target.
  Button_input->setDefault(true);
  Button_delete = button(this, "Button_delete", QRect(320, 110, 71, 31));
  connect(Button_delete, &QPushButton::clicked, this, &GPS::Delete);

  // Fires once a second, first a second after the start and only from the event loop, so the form
  // is complete by then. The same tick also looks for a block that was missing at start-up.
  auto* refresh = new QTimer(this);
  connect(refresh, &QTimer::timeout, this, &GPS::Rcv_Data);
  refresh->start(1000);

  // Needs all the widgets above, since it writes to them without a check. Called from the
  // constructor, the virtual function is GPS's own version even in a derived class.
  languageChange();
  // Takes the larger width and the larger height of the two, so the minimum hint can enlarge the
  // form but not shrink it.
  resize(QSize(variant::initialWidth, variant::initialHeight).expandedTo(minimumSizeHint()));
}

// Qt sends LanguageChange when a translator is installed or removed. The base class gets the event
// in either case, so the dialog's own handling is kept.
void GPS::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    languageChange();
  }
  QDialog::changeEvent(event);
}

// Sets each text afresh, so it can run any number of times. A new widget with a text needs its
// line here, or it stays blank.
void GPS::languageChange() {
  setWindowTitle(tr("Navpanel"));
  groupBox1->setTitle(tr("GPS-DATA"));
  Label1->setText(tr("state"));
  Label2->setText(tr("north"));
  Label3->setText(tr("east"));
  Label->setText(tr("angle"));
  groupBox2->setTitle(tr("TARGET-INPUT"));
  Label5->setText(tr("north"));
  Label6->setText(tr("east"));
  buttonGroup1->setTitle(tr("ON/OFF"));
  Button_start->setText(tr("START"));
  Button_stop->setText(tr("STOP"));
  groupBox3->setTitle(tr("CALCULATION-RESULT"));
  Label7->setText(tr("distance"));
  Label8->setText(tr("turn-angle"));
  Label9->setText(tr("direction"));
  Label10->setText(tr("aim-north"));
  Label11->setText(tr("aim-east"));
  groupBox4->setTitle(tr("MODE"));
  radioButton_mode->setText(tr("calculate mode"));
  Button_input->setText(tr("INPUT"));
  Button_delete->setText(tr("DELETE"));
  // Has to come last: without a block it replaces the plain caption set above, and it renews the
  // note in the empty fields in the new language.
  showBlockState();
}
