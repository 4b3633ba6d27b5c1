#pragma once
// The New Document dialog (template 153) bound to CNewEmfDlgModel, and the building of a new
// score document from its choice. Every control's object name is its id.
#include <QDialog>

#include <functional>
#include <map>

#include "ui/newdoc/NewEmfDlgModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class CCantorelle4Doc;

class CNewEmfDlg : public QDialog {
 public:
  // New Document mode; RunForNewPart switches to New Part mode.
  CNewEmfDlg(IPropertiesOwner* settings, QWidget* parent = nullptr);
  CNewEmfDlgModel& Model() { return m_model; }
  const CSystemTemplateTable& Table() const { return m_table; }
  QWidget* Control(int id) const;

  // Runs the dialog in New Part mode with the score's title and composer.
  int RunForNewPart(const std::string& title, const std::string& composer);
  int exec() override;
  void accept() override;

  // What the dialog opens outside itself, replaceable by tests: the message of a value out
  // of range, the Tempo dialog (true unless cancelled, with its three values) and Page Setup
  // (empty: the button is disabled).
  std::function<void(const std::string& text)> showMessage;
  std::function<bool(int& unit, int& dots, int& rate)> runTempo;
  std::function<bool(PartTemplatesRecord& templates)> runPageSetup;

  // Shows the model's values and enabling in the controls.
  void Show();
  void Open(bool newDocument, const std::string& title = {}, const std::string& composer = {});

 private:
  void ReadControls();

  CSystemTemplateTable m_table;
  CNewEmfDlgModel m_model;
  std::map<int, QWidget*> m_controls;
  QComboBox* m_types = nullptr;
  QLabel* m_typeLabel = nullptr;
  bool m_opened = false;
  bool m_showing = false;
};

// Runs the New Document dialog for the new document and builds its score from the choice:
// false when the dialog was cancelled or the score could not be built.
bool NewFromTemplate(CCantorelle4Doc& doc);
// The New Document dialog in New Part mode, and on OK a part built from its choice at the
// index inside the open step; null when cancelled.
class CPart;
class CScore;
class CUndoTransaction;
CPart* NewPartFromDialog(CScore& score, int32_t index, CUndoTransaction* transaction);
// Makes File New run the New Document dialog and the Score Part commands its New Part mode.
void InstallNewDocumentDialog();
