#pragma once
// "Event": every editable column of one event as a labelled editor; OK applies them all as
// one undo step.
#include <QDialog>
#include <array>
#include <memory>

class CMidiTrackEvent;
class CMidiParam;
class QLabel;
class QPushButton;

class CMidiEventDialog : public QDialog {
 public:
  static constexpr int kDeleteResult = 2016;
  static constexpr int kColumns = 10;

  CMidiEventDialog(CMidiTrackEvent* event, QWidget* parent, bool withDelete);
  ~CMidiEventDialog() override;

  // Applies the editors' values in one step "Change midi event"; true when something
  // changed. False without a song (the dialog then stays open).
  bool ApplyChanges();
  QWidget* GetEditor(int column) const { return m_editors[static_cast<size_t>(column)]; }
  QLabel* GetLabel(int column) const { return m_labels[static_cast<size_t>(column)]; }
  QPushButton* GetDeleteButton() const { return m_delete; }
  void accept() override;

 private:
  void DropEditors();

  CMidiTrackEvent* m_event;
  std::array<std::unique_ptr<CMidiParam>, kColumns> m_params;
  std::array<QWidget*, kColumns> m_editors{};
  std::array<QLabel*, kColumns> m_labels{};
  QPushButton* m_delete = nullptr;
};
