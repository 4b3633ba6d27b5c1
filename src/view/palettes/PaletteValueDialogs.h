#pragma once
// The small modal dialogs of the three value tools: the measure count of a multiple-measure
// rest, the custom time signature and the custom rhythmic group. Each edits plain ints; the
// caller copies the palette values in before and back after OK.
#include <QDialog>

#include <string>
#include <vector>

class QLineEdit;

class CPalValueDialog : public QDialog {
 public:
  struct Field {
    std::string label;
    int id = 0;  // the edit's control id; its spin is id + 16
    int low = 1;
    int high = 64;
  };
  CPalValueDialog(const std::string& title, std::vector<Field> fields, QWidget* parent = nullptr);

  void SetValue(size_t field, int value);
  int GetValue(size_t field) const { return m_values[field]; }
  // The edit with the control id, or null.
  QLineEdit* Edit(int id) const;
  // Steps a field's value by one as its spin does, kept in the field's range.
  void Spin(size_t field, int step);
  // OK: every typed value must be an integer in its field's range; otherwise the range message
  // is shown, the focus goes to the field and the dialog stays open.
  void accept() override;

 private:
  std::vector<Field> m_fields;
  std::vector<QLineEdit*> m_edits;
  std::vector<int> m_values;
};

class CPalCustomRestDlg : public CPalValueDialog {
 public:
  explicit CPalCustomRestDlg(QWidget* parent = nullptr);
};

class CPalCustomTimeSignatureDlg : public CPalValueDialog {
 public:
  explicit CPalCustomTimeSignatureDlg(QWidget* parent = nullptr);
};

class CPalCustomRhytmicGroupDlg : public CPalValueDialog {
 public:
  explicit CPalCustomRhytmicGroupDlg(QWidget* parent = nullptr);
};
