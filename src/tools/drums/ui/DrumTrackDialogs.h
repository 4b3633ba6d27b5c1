#pragma once
// "Automatic Drum Track" and "Generate Automatic Drumtrack Pattern" over their models. Every
// control's object name is its id.
#include <QDialog>

#include <vector>

#include "tools/drums/DrumTrackDialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTreeWidget;

class CSelectAutoDrumDialog : public QDialog {
 public:
  CSelectAutoDrumDialog(drums::CSelectAutoDrumModel& model, QWidget* parent = nullptr);
  QWidget* Control(int id) const;
  // The selected style row (-1: none).
  int SelectedStyle() const;
  const drums::CDrumPattern& ModifiedStyle() const { return m_modified; }

 private:
  void FillRanges();
  void UpdateControls();

  drums::CSelectAutoDrumModel& m_model;
  QTreeWidget* m_styles = nullptr;
  QListWidget* m_ranges = nullptr;
  QSpinBox* m_from = nullptr;
  QSpinBox* m_begin = nullptr;
  QSpinBox* m_end = nullptr;
  QLabel* m_beginLabel = nullptr;
  QLabel* m_endLabel = nullptr;
  drums::CDrumPattern m_modified;
  bool m_ready = false;
};

class CDrumTrackCreateDialog : public QDialog {
 public:
  // The tracks' names (the line "All" follows them) and, per track choice (the last is
  // "All"), the systems and notes the capture sees.
  struct Source {
    std::vector<std::string> trackNames;
    std::vector<std::vector<drums::CaptureSystem>> systems;
    std::vector<std::vector<drums::CaptureNote>> notes;
  };
  CDrumTrackCreateDialog(Source source, QWidget* parent = nullptr);
  QWidget* Control(int id) const;
  void accept() override;

 private:
  void Validate();
  int Choice() const;

  Source m_source;
  QLineEdit* m_name = nullptr;
  QComboBox* m_kind = nullptr;
  QComboBox* m_track = nullptr;
  QSpinBox* m_beginning = nullptr;
  QSpinBox* m_length = nullptr;
};
