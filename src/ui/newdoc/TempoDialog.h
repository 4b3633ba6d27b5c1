#pragma once
// The "Tempo" dialog (template 171) bound to CTempoDlgModel, and the metronome mark it shows.
// Every control's object name is its id.
#include <QDialog>
#include <QWidget>

#include "ui/newdoc/TempoDlgModel.h"

class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;

// The metronome mark of a base note and a rate: the note drawn with the music font, then
// " = <rate>".
class CTempoCtrl : public QWidget {
 public:
  explicit CTempoCtrl(QWidget* parent = nullptr);
  void SetMark(int unit, int dots, int rate);
  int GetUnit() const { return m_unit; }
  int GetDots() const { return m_dots; }
  int GetRate() const { return m_rate; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_unit = 4;
  int m_dots = 0;
  int m_rate = 120;
};

class CTempoDlg : public QDialog {
 public:
  explicit CTempoDlg(QWidget* parent = nullptr);
  CTempoDlgModel& Model() { return m_model; }
  QWidget* Control(int id) const;
  CTempoCtrl* Mark() const { return m_mark; }

  int exec() override;
  void accept() override;

 private:
  void Open();
  void Show();

  CTempoDlgModel m_model;
  QComboBox* m_notes = nullptr;
  QLineEdit* m_edit = nullptr;
  QSlider* m_slider = nullptr;
  CTempoCtrl* m_mark = nullptr;
  bool m_showing = false;
  bool m_opened = false;
};
