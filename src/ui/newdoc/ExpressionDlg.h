#pragma once
// The "Expression" dialog (template 349) bound to CExpressionDlgModel: an expression typed or
// picked from the list of the chosen language, with its definition shown below. Every
// control's object name is its id.
#include <QDialog>

#include <optional>
#include <string>

#include "ui/newdoc/ExpressionDlgModel.h"

class QComboBox;
class QLabel;
class QRadioButton;

class CExpressionDlg : public QDialog {
  Q_OBJECT
 public:
  // preset: the text of the expression being changed (empty for a new one).
  explicit CExpressionDlg(const std::string& preset, QWidget* parent = nullptr);
  CExpressionDlgModel& Model() { return m_model; }
  std::string GetExpression() const { return m_model.GetText(); }
  void accept() override;

 private:
  void Show();
  CExpressionDlgModel m_model;
  QComboBox* m_combo = nullptr;
  QLabel* m_definition = nullptr;
  QRadioButton* m_languages[4] = {};
  bool m_showing = false;
};

// Runs the dialog; the expression on OK when it is not empty.
std::optional<std::string> RunExpressionDialog(const std::string& preset, QWidget* parent);
// The edit engine's Expression tool asks this dialog.
void InstallExpressionDialog();
