/*
 * Lets the user type or pick an expression, switch its language and read its definition. The model
 * holds the text, the list and the definition; handlers pass the field's text to it and then
 * refresh the widgets. m_showing keeps the signals raised by a refresh from going back into the
 * model. The last function hooks the dialog into the score editing engine.
 */
#include "ui/newdoc/ExpressionDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "view/ScoreEditEngine.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CExpressionDlg::CExpressionDlg(const std::string& preset, QWidget* parent) : QDialog(parent) {
  using M = CExpressionDlgModel;
  setObjectName("Dialog349");
  setWindowTitle("Expression");
  m_combo = new QComboBox(this);
  m_combo->setObjectName(QString::number(M::kIdCombo));
  m_combo->setEditable(true);
  // By default Enter would add the typed text to the list, which should hold only the model's
  // entries.
  m_combo->setInsertPolicy(QComboBox::NoInsert);
  m_combo->setMinimumWidth(260);
  QFont italic("Arial");
  italic.setItalic(true);
  italic.setPixelSize(15);
  m_combo->setFont(italic);
  auto* languages = new QHBoxLayout;
  const char* names[4] = {"Italian", "German", "French", "English"};
  for (int l = 0; l < 4; ++l) {
    m_languages[l] = new QRadioButton(names[l], this);
    // Relies on the four ids being consecutive in the order of the names; the same index is the
    // language number given to the model.
    m_languages[l]->setObjectName(QString::number(M::kIdItalian + l));
    languages->addWidget(m_languages[l]);
    connect(m_languages[l], &QRadioButton::toggled, this, [this, l](bool on) {
      // A switch toggles two buttons, one off and one on; only the one turned on acts. The field's
      // text is stored first, so the language change starts from what is shown.
      if (!on || m_showing) return;
      m_model.SetText(m_combo->currentText().toStdString());
      m_model.ChangeLanguage(l);
      Show();
    });
  }
  auto* group = new QGroupBox("Definition", this);
  m_definition = new QLabel(group);
  m_definition->setObjectName(QString::number(M::kIdDefinition));
  m_definition->setWordWrap(true);
  m_definition->setMinimumHeight(48);
  auto* inGroup = new QVBoxLayout(group);
  inGroup->addWidget(m_definition);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_combo);
  layout->addLayout(languages);
  layout->addWidget(group);
  layout->addWidget(buttons);

  // Typing shows the definition of what is typed; picking copies the entry into the field.
  connect(m_combo, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (m_showing) return;
    m_model.SetText(text.toStdString());
    // Only the label is updated here: Show would clear and refill the combo box while the user is
    // typing in it.
    m_definition->setText(Q(m_model.GetDefinition()));
  });
  // activated comes only from a user's pick, not from setCurrentIndex.
  connect(m_combo, &QComboBox::activated, this, [this](int index) {
    if (m_showing || index < 0) return;
    m_model.SetText(m_combo->itemText(index).toStdString());
    Show();
  });
  m_model.Open(preset);
  Show();
}

void CExpressionDlg::Show() {
  m_showing = true;
  m_combo->clear();
  for (const std::string& e : m_model.GetList()) m_combo->addItem(Q(e));
  // Adding to an empty combo box makes its first entry current and copies it into the field.
  // Clearing the selection before setting the text leaves the field with the model's text and no
  // entry selected.
  m_combo->setCurrentIndex(-1);
  m_combo->setEditText(Q(m_model.GetText()));
  const int language = CExpressionDlgModel::CurrentLanguage();
  // A language outside 0 to 3 leaves the buttons as they are and keeps the index inside the array.
  if (language >= 0 && language < 4) m_languages[language]->setChecked(true);
  m_definition->setText(Q(m_model.GetDefinition()));
  m_showing = false;
}

// The OK button reaches this override although it is connected to QDialog::accept, because that
// slot is virtual. The field is read once more so the model has the final text before the dialog
// closes.
void CExpressionDlg::accept() {
  m_model.SetText(m_combo->currentText().toStdString());
  QDialog::accept();
}

// An empty text confirmed with OK gives the same result as Cancel: no value.
std::optional<std::string> RunExpressionDialog(const std::string& preset, QWidget* parent) {
  CExpressionDlg dialog(preset, parent);
  if (dialog.exec() != QDialog::Accepted || dialog.GetExpression().empty()) return std::nullopt;
  return dialog.GetExpression();
}

// The active window is looked up at each call, so the dialog's parent is the window in use at that
// moment, or none.
void InstallExpressionDialog() {
  CScoreEditEngine::SetExpressionDialog(
      [](const std::string& preset) { return RunExpressionDialog(preset, QApplication::activeWindow()); });
}
