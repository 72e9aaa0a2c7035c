// The operator panel: a dialog that shows the shared status block once a
// second and writes the operator's target, run order and mode into it.
#ifndef GPS_H
#define GPS_H

#include <QDialog>

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class GPS : public QDialog {
  Q_OBJECT

 public:
  // Attaches the shared block, then builds the form. Without a name the
  // dialog is called "GPS".
  explicit GPS(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false, Qt::WindowFlags fl = {});

  // One member per widget, named as the widget, in creation (= focus) order.
  QGroupBox* groupBox1;
  QLineEdit* Edit_state;
  QLineEdit* Edit_north;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit_east;
  QLabel* Label3;
  QLineEdit* Edit_angle;
  QLabel* Label;
  QGroupBox* groupBox2;
  QLabel* Label5;
  QLineEdit* Edit_tg_north;
  QLineEdit* Edit_tg_east;
  QLabel* Label6;
  QGroupBox* buttonGroup1;
  QPushButton* Button_start;
  QPushButton* Button_stop;
  QGroupBox* groupBox3;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;
  QLabel* Label11;
  QLineEdit* Edit_turn_angle;
  QLineEdit* Edit_distance;
  QLineEdit* Edit_direction;
  QLineEdit* Edit_aim_north;
  QLineEdit* Edit_aim_east;
  QGroupBox* groupBox4;
  QRadioButton* radioButton_mode;
  QPushButton* Button_input;
  QPushButton* Button_delete;

 protected:
  QGridLayout* groupBox1Layout;
  QGridLayout* groupBox2Layout;
  QGridLayout* groupBox3Layout;

  // An installed translator re-applies the texts.
  void changeEvent(QEvent* event) override;

 protected slots:
  virtual void languageChange();
  void Input();
  void Delete();
  void Start();
  void Stop();
  void Mode();
  void Rcv_Data();

 private:
  // Start-up work: derive the key and attach the block.
  void startUp();
  // Attaches the block if it has appeared since start-up; true once attached.
  bool retryAttach();
  // Shows in caption and fields whether the panel has its block.
  void showBlockState();
  // Says on standard error that a button did nothing for want of a block.
  void refuse(const char* button) const;
  // START and STOP: print the line, then write the run order.
  void sendOrder(const char* button, const char* line, int on);
  QString numberText(double value) const;
};

#endif
