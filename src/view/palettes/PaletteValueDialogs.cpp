/*
 * Edits one or more bounded integers in a modal grid of labelled line edits with up and down
 * buttons, laid out from a list of fields. Fields, edits and stored values sit in parallel
 * vectors, so one index names the same row in each. RunValueDialog drives a round: it seeds the
 * rows through SetValue, runs the dialog, and reads GetValue back after OK. While the dialog is
 * open the edit's text is what counts; accept turns it into stored values once every row has
 * passed.
 */
#include "view/palettes/PaletteValueDialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

#include "app/framework/MessageBox.h"
#include "view/palettes/PaletteManager.h"

namespace {
// On failure value keeps what it held, which Spin relies on to fall back to the stored number.
// Empty text counts as a failure.
bool ParseInt(const QString& text, int& value) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (ok) value = v;
  return ok;
}
}  // namespace

// The values are sized from m_fields because the fields argument has already been moved from; this
// needs m_fields declared before m_values in the class.
CPalValueDialog::CPalValueDialog(const std::string& title, std::vector<Field> fields, QWidget* parent)
    : QDialog(parent), m_fields(std::move(fields)), m_values(m_fields.size(), 0) {
  setWindowTitle(QString::fromStdString(title));
  auto* grid = new QGridLayout(this);
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const Field& f = m_fields[i];
    auto* label = new QLabel(QString::fromStdString(f.label), this);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(f.id));
    label->setBuddy(edit);
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    // For id 1152 the pair is named "1168+" and "1168-".
    up->setObjectName(QString::number(f.id + 16) + "+");
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setObjectName(QString::number(f.id + 16) + "-");
    // The index is captured by value, since the loop variable is gone by the time a click arrives.
    connect(up, &QToolButton::clicked, this, [this, i] { Spin(i, 1); });
    connect(down, &QToolButton::clicked, this, [this, i] { Spin(i, -1); });
    const int row = static_cast<int>(i);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(up, row, 2);
    grid->addWidget(down, row, 3);
    m_edits.push_back(edit);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  // accept is virtual, so this connection reaches the range check below and not the plain QDialog
  // one.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  grid->addWidget(buttons, static_cast<int>(m_fields.size()), 0, 1, 4);
}

// Sets the stored value and the text together, without a range check; field must be a valid row
// index. A seed outside the range is shown as it is, and accept refuses it until it is changed.
void CPalValueDialog::SetValue(size_t field, int value) {
  m_values[field] = value;
  m_edits[field]->setText(QString::number(value));
}

QLineEdit* CPalValueDialog::Edit(int id) const {
  for (size_t i = 0; i < m_fields.size(); ++i)
    if (m_fields[i].id == id) return m_edits[i];
  return nullptr;
}

// Steps from the typed text if it parses, else from the stored value. In a 1 to 64 field, "64"
// stepped up stays 64, "500" stepped down becomes 64, and unreadable text over a stored 4 steps up
// to 5.
void CPalValueDialog::Spin(size_t field, int step) {
  int v = m_values[field];
  ParseInt(m_edits[field]->text(), v);
  SetValue(field, std::clamp(v + step, m_fields[field].low, m_fields[field].high));
}

void CPalValueDialog::accept() {
  // Collected apart from m_values, so a bad second field does not leave the first one half
  // committed.
  std::vector<int> typed(m_fields.size());
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const Field& f = m_fields[i];
    int v = 0;
    if (!ParseInt(m_edits[i]->text(), v) || v < f.low || v > f.high) {
      cant::fw::ShowMessageBox("Please enter an integer between " + std::to_string(f.low) + " and " +
                                   std::to_string(f.high) + ".",
                               cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, {}, this);
      m_edits[i]->setFocus();
      m_edits[i]->selectAll();
      return;
    }
    typed[i] = v;
  }
  m_values = typed;
  QDialog::accept();
}

CPalCustomRestDlg::CPalCustomRestDlg(QWidget* parent)
    : CPalValueDialog("Multiple-measure Rest", {{"Measure &Count:", 1152, 1, 127}}, parent) {}

CPalCustomTimeSignatureDlg::CPalCustomTimeSignatureDlg(QWidget* parent)
    : CPalValueDialog("Time Signature", {{"&Numerator:", 1152, 1, 64}, {"&Denominator:", 1153, 1, 64}}, parent) {}

CPalCustomRhytmicGroupDlg::CPalCustomRhytmicGroupDlg(QWidget* parent)
    : CPalValueDialog("Rhythmic Groups", {{"&Divisions", 1152, 1, 64}, {"&Value", 1153, 1, 64}}, parent) {}

namespace {

// Runs a dialog over the given values; on OK the values are the dialog's.
template <class Dialog, class... Ints>
bool RunValueDialog(Ints&... values) {
  // The comma folds run left to right, so the first argument pairs with field 0, the second with
  // field 1. The arguments must therefore come in the order of the dialog's field list.
  Dialog dialog;
  size_t i = 0;
  ((dialog.SetValue(i++, values)), ...);
  // On Cancel the caller's variables are left untouched, even if the spins have changed the
  // dialog's own values.
  if (dialog.exec() != QDialog::Accepted) return false;
  i = 0;
  ((values = dialog.GetValue(i++)), ...);
  return true;
}

class CDefaultToolValueDialogs : public IToolValueDialogs {
 public:
  bool EditMeasureRest(int& count) override { return RunValueDialog<CPalCustomRestDlg>(count); }
  bool EditTimeSignature(int& numerator, int& denominator) override {
    return RunValueDialog<CPalCustomTimeSignatureDlg>(numerator, denominator);
  }
  bool EditRhythmicGroup(int& divisions, int& value) override {
    return RunValueDialog<CPalCustomRhytmicGroupDlg>(divisions, value);
  }
};

}  // namespace

IToolValueDialogs& DefaultToolValueDialogs() {
  // Built on the first call and shared by later ones; it holds no state, as each edit makes its
  // own dialog.
  static CDefaultToolValueDialogs dialogs;
  return dialogs;
}
