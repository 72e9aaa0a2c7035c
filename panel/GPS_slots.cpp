// The panel's behaviour: attaching the shared block, the refresh, and the
// operator's buttons.
#include "GPS.h"
#include "variant.h"

#include "shm_gps.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>

#include <cmath>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Set at start-up (and by a later attach); param_ptr stays null while the
// panel has no block, and nothing reads or writes through it then.
key_t key = -1;
int shd_param_id = -1;
SHM_PARAM* param_ptr = nullptr;

// The target last entered with INPUT.
double aim_north = 0.0;
double aim_east = 0.0;

void say(const char* line) {
  std::puts(line);
  // The console may be a log file; each line must leave at once.
  std::fflush(stdout);
}

QByteArray workingDirectory() { return QDir::toNativeSeparators(QDir::currentPath()).toLocal8Bit(); }

// A state or direction letter as it is; a NUL (nothing received yet) as
// an empty field rather than an invisible control character.
QString letter(char c) { return c == '\0' ? QString() : QString(QChar::fromLatin1(c)); }

// A text that is no finite decimal number counts as 0.
double number(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0.0;
}

}  // namespace

void GPS::startUp() {
  shd_param_id = -1;
  param_ptr = nullptr;
  aim_north = 0.0;
  aim_east = 0.0;

  key = ftok(SHM_KEY_PATH, SHM_KEY_ID);
  if (key == -1) {
    std::perror("ftok()");
  }
  if (shm_access(key, SHM_PARAM_SIZE, &shd_param_id, &param_ptr) == -1) {
    param_ptr = nullptr;
    std::fprintf(stderr,
                 "Navpanel: no shared block for %s/%s; is seghold running there? "
                 "Trying again every second.\n",
                 workingDirectory().constData(), SHM_KEY_PATH);
    return;
  }
  param_ptr->shd_param_id = shd_param_id;
}

bool GPS::retryAttach() {
  // The keeper's file may have appeared or been replaced since start-up.
  key = ftok(SHM_KEY_PATH, SHM_KEY_ID);
  // Look before attaching, so that waiting costs no message every second.
  if (key == -1 || shmget(key, SHM_PARAM_SIZE, 0444) < 0) {
    return false;
  }
  SHM_PARAM* block = nullptr;
  if (shm_access(key, SHM_PARAM_SIZE, &shd_param_id, &block) == -1) {
    return false;
  }
  param_ptr = block;
  param_ptr->shd_param_id = shd_param_id;
  std::fprintf(stderr, "Navpanel: attached the shared block for %s/%s\n", workingDirectory().constData(), SHM_KEY_PATH);
  showBlockState();
  return true;
}

void GPS::showBlockState() {
  const bool attached = param_ptr != nullptr;
  if (!attached) {
    setWindowTitle(tr("Navpanel - no shared block (is seghold running?)"));
  } else {
    setWindowTitle(tr("Navpanel"));
  }
  const QString note = attached ? QString() : tr("no block");
  for (QLineEdit* shown :
       {Edit_state, Edit_north, Edit_east, Edit_angle, Edit_distance, Edit_turn_angle, Edit_direction}) {
    shown->setPlaceholderText(note);
  }
}

void GPS::refuse(const char* button) const {
  std::fprintf(stderr,
               "Navpanel: %s ignored: no shared block yet, nothing written "
               "(is seghold running in %s?)\n",
               button, workingDirectory().constData());
}

// As printf's %g gives it: Qt's 'g' would drop the sign of a not-a-number,
// and Waycalc's (0/0, a fix on the target) is "-nan".
QString GPS::numberText(double value) const {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", variant::precision, value);
  return QString::fromLatin1(text);
}

void GPS::Rcv_Data() {
  if (param_ptr == nullptr && !retryAttach()) {
    return;
  }
  Edit_state->setText(letter(param_ptr->state));
  Edit_north->setText(numberText(param_ptr->north));
  Edit_east->setText(numberText(param_ptr->east));
  Edit_angle->setText(numberText(param_ptr->angle));
  if (param_ptr->mode == 1) {
    Edit_aim_north->setText(numberText(aim_north));
    Edit_aim_east->setText(numberText(aim_east));
    Edit_distance->setText(numberText(param_ptr->distance));
    Edit_turn_angle->setText(numberText(param_ptr->turn_angle));
    Edit_direction->setText(letter(param_ptr->direction));
  }
}

void GPS::Input() {
  if (param_ptr == nullptr) {
    refuse("INPUT");
    return;
  }
  aim_north = number(Edit_tg_north->text());
  aim_east = number(Edit_tg_east->text());
  Edit_aim_north->setText(numberText(aim_north));
  Edit_aim_east->setText(numberText(aim_east));
  param_ptr->aim_north = aim_north;
  param_ptr->aim_east = aim_east;
}

void GPS::Delete() {
  Edit_tg_north->setText(QString());
  Edit_tg_east->setText(QString());
}

void GPS::Start() { sendOrder("START", "start!", 1); }

void GPS::Stop() { sendOrder("STOP", "stop!", 0); }

void GPS::sendOrder(const char* button, const char* line, int on) {
  if (param_ptr == nullptr) {
    refuse(button);
    return;
  }
  say(line);
  param_ptr->on = on;
}

void GPS::Mode() {
  if (param_ptr == nullptr) {
    // Undo the click: the toggle must not show a mode the block never got.
    radioButton_mode->setChecked(!radioButton_mode->isChecked());
    refuse("calculate mode");
    return;
  }
  if (radioButton_mode->isChecked()) {
    param_ptr->mode = 1;
    Edit_tg_north->setReadOnly(false);
    Edit_tg_east->setReadOnly(false);
    say("calculate mode");
  } else {
    Edit_tg_north->setReadOnly(true);
    Edit_tg_east->setReadOnly(true);
    param_ptr->mode = 0;
    say("measure mode");
  }
}
