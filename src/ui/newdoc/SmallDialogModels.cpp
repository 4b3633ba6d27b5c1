/*
 * Holds the rules behind the small dialogs without any widgets: it parses and clamps typed
 * numbers, keeps fields and their check boxes in step, checks ranges and carries out a click in
 * the undo list. Callers preset a model, a dialog feeds it input, and the caller reads the result
 * back. The last Go To kind is the one state that outlives a model.
 */
#include "ui/newdoc/SmallDialogModels.h"

#include <algorithm>
#include <cctype>

#include "base/StringTable.h"

namespace {

int g_gotoKind = CGotoDlgModel::kPart;

// The number in an edit: digits after optional blanks; nullopt-like -1 when there are none.
long ParseNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  long v = 0;
  bool any = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    any = true;
    // Later digits are read but dropped once the value has nine, which keeps it within a 32-bit
    // long: "12345678901" gives 123456789.
    if (v < 100000000) v = v * 10 + (text[i] - '0');
    ++i;
  }
  return any ? v : -1;
}

std::string Replace(std::string text, const std::string& mark, const std::string& value) {
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), value);
  return text;
}

}  // namespace

int CGotoDlgModel::LastKind() { return g_gotoKind; }
void CGotoDlgModel::SetLastKind(int kind) {
  if (kind >= kPart && kind <= kMeasure) g_gotoKind = kind;
}

CGotoDlgModel::CGotoDlgModel(int request) {
  // Request 2 starts at kPage and is remembered at once, even if the dialog is then cancelled.
  if (request >= 1 && request <= 3) SetLastKind(request - 1);
  m_kind = LastKind();
}

std::string CGotoDlgModel::RangeText() const {
  const Values& v = values[m_kind];
  return std::to_string(v.minimum) + " ... " + std::to_string(v.maximum);
}

void CGotoDlgModel::Store(const std::string& text) {
  Values& v = values[m_kind];
  const long n = ParseNumber(text);
  // In a range of 5 to 20, "40" gives 20, and "" or "-3" gives 5.
  v.current = static_cast<int>(std::clamp<long>(n < 0 ? v.minimum : n, v.minimum, std::max(v.minimum, v.maximum)));
}

void CGotoDlgModel::ChangeKind(int kind, const std::string& typed) {
  if (kind < kPart || kind > kMeasure) return;
  // The typed text belongs to the kind being left, so it is stored before the switch.
  Store(typed);
  m_kind = kind;
}

void CGotoDlgModel::Accept(int kind, const std::string& typed) {
  if (kind >= kPart && kind <= kMeasure) m_kind = kind;
  Store(typed);
  SetLastKind(m_kind);
}

void CFirstPageDlgModel::FieldEdited(int field, const std::string& text) {
  std::string* value = field == 0 ? &title : field == 1 ? &composer : &partName;
  bool* flag = field == 0 ? &showTitle : field == 1 ? &showComposer : &showPartName;
  // Only the change from empty to filled ticks the flag, so a box unticked by hand stays so during
  // further typing.
  if (value->empty() && !text.empty()) *flag = true;
  *value = text;
}

bool CFormatScoreDlgModel::Accept(std::string& message) const {
  message.clear();
  auto check = [&](bool on, int v, int low, int high) {
    // A value whose box is off is not checked.
    if (!on || (v >= low && v <= high)) return true;
    message = "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
    return false;
  };
  return check(scale, percent, 10, 300) && check(setMeasures, measures, 1, 10);
}

void CUnifyScoreDlgModel::Preset(int stavesInPart, bool launchAfterRecognition) {
  keyBasis = stavesInPart > 5 ? 1 : 0;
  doNotLaunch = !launchAfterRecognition;
}

bool AcceptTemplateName(const std::string& typed, std::string& name) {
  const char* blanks = " \t\r\n";
  const size_t b = typed.find_first_not_of(blanks);
  if (b == std::string::npos) return false;
  // "  Choir " has its outer letters at 2 and 6, so 6 - 2 + 1 = 5 characters are kept.
  name = typed.substr(b, typed.find_last_not_of(blanks) - b + 1);
  return true;
}

CUndoRedoListModel::CUndoRedoListModel(bool redo, std::vector<std::string> steps, std::function<void(int)> perform,
                                       std::function<void()> repaginate)
    : m_redo(redo), m_steps(std::move(steps)), m_perform(std::move(perform)), m_repaginate(std::move(repaginate)) {
  if (m_steps.size() > kMaxSteps) m_steps.resize(kMaxSteps);
}

void CUndoRedoListModel::Hover(int row) {
  if (row < 0 || row >= GetRowCount()) {
    m_status.clear();
    m_selectedUpTo = -1;
    return;
  }
  m_selectedUpTo = row;
  if (row == 0)
    m_status = cant::LoadString(m_redo ? 61603 : 61602);
  else
    m_status = Replace(cant::LoadString(m_redo ? 61601 : 61600), "%i", std::to_string(row + 1));
}

void CUndoRedoListModel::Click(int row) {
  if (m_closed || row < 0 || row >= GetRowCount()) return;
  // Rows count from 0: clicking row 2 performs 3 steps.
  if (m_perform) m_perform(row + 1);
  if (m_repaginate) {
    m_repaginate();
    m_repaginate();
  }
  m_closed = true;
  m_accepted = true;
}

// Leaves m_accepted false, which tells this from a click.
void CUndoRedoListModel::Deactivate() { m_closed = true; }
