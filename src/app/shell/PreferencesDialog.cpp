/*
 * Shows a property set as a dialog of pages and writes the user's changes back. The logic class
 * builds a state record for each addressed control and moves values between these records and the
 * items' edit values; it creates no widgets itself. The Qt dialog below builds the widgets from
 * the same descriptions, fits them to the font and ties both sides by control id. A user action
 * copies the widgets into the records, runs one logic method and copies the records back. Edit
 * values reach the real values and the profile only in Apply, which then calls a shared hook.
 */
#include "app/shell/PreferencesDialog.h"

#include "app/shell/ShellWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/framework/CmdTarget.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/MessageBox.h"
#include "app/framework/WinApp.h"
#include "app/shell/HelpCommands.h"
#include "base/StringTable.h"

namespace {

// Ids of the two controls that UnitsUpdate ties together: the list of units and the number that is
// converted when the list changes.
constexpr int kUnitsList = 48;
constexpr int kUnitsNumber = 49;
// Item ids, not control positions: OnClick looks both up in the set, and a new printer name also
// changes the choice item.
constexpr UINT kPdfPrinterChoice = 8336;
constexpr UINT kPdfPrinterName = 8337;

// Guards g_appliedHook, which is shared by all dialogs. Hold it only to store or copy the hook,
// not while calling it.
std::mutex g_hookMutex;
std::function<void()> g_appliedHook;

template <class T>
CPropertyValueItem<T>* As(CPropertyItem& item) {
  // Gives null when the item holds a value of another type, so callers test the result before they
  // use it.
  return dynamic_cast<CPropertyValueItem<T>*>(&item);
}

// printf-style formatting of one integer into a label format ("%d %%").
std::string FormatInt(const std::string& format, int value) {
  // Longer results are cut to 255 characters. With the format "%d %%" and the value 40 the label
  // reads "40 %".
  char buf[256];
  std::snprintf(buf, sizeof buf, format.c_str(), value);  // the formats are the program's own
  return buf;
}

std::string NumberText(double v) {
  char buf[64];
  // Fifteen significant digits hide binary rounding noise, and %g drops trailing zeros: 0.1 shows
  // as "0.1" and 2.50 as "2.5".
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Accepts one finite number with optional spaces around it and leaves out untouched on failure.
// "1.5 " passes; "", "1.5x" and "inf" do not.
bool ParseDouble(const std::string& text, double& out) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  if (!*s) return false;
  char* end = nullptr;
  // strtod sets errno only on a range error and does not clear it, so an old value would reject a
  // good number.
  errno = 0;
  double v = std::strtod(s, &end);
  while (end && *end == ' ') ++end;
  if (!end || *end || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Follows the same rules as ParseDouble for a decimal integer. "12.5" fails because parsing stops
// at the point and text is left over.
bool ParseInt(const std::string& text, int& out) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  if (!*s) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  while (end && *end == ' ') ++end;
  // Where long has 64 bits, strtol accepts values an int can't hold, so the range is tested before
  // the cast.
  if (!end || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Logic

CPropertiesDialogLogic::CPropertiesDialogLogic(CPropertySet& set, bool restoreReadsProfile)
    : m_set(set), m_restoreReadsProfile(restoreReadsProfile) {
  // The page list and control records are built once, here. Open must still run before the records
  // show the items' values.
  Build();
}

// Replaces the hook for every later Apply; an empty function switches it off.
void CPropertiesDialogLogic::SetAppliedHook(std::function<void()> hook) {
  std::lock_guard lock(g_hookMutex);
  g_appliedHook = std::move(hook);
}

// Walks pages, groups, items and their controls in the set's order and makes one record for each
// control that has an id of its own. A helper beside a control (spin arrows, button or label) gets
// the control's id plus one, so that id must stay free in the property tables.
void CPropertiesDialogLogic::Build() {
  int pageIndex = 0;
  for (const auto& [pi, page] : m_set.Pages()) {
    m_pageTitles.push_back(cant::LoadString(page->GetTitleId()));
    m_pageControls.emplace_back();
    for (const auto& [gi, group] : page->Groups()) {
      for (const auto& [id, item] : group->Items()) {
        for (const CPropertyControl& d : item->GetControls()) {
          if (d.controlId == 0 || d.controlId == 0xFFFF) continue;  // shown only, not addressed
          CDlgControl c;
          c.kind = d.kind;
          c.page = pageIndex;
          // The record points into the item's description, so the descriptions must stay in place
          // as long as this object is used.
          c.description = &d;
          c.minimum = d.minimum;
          c.maximum = d.maximum;
          // The button with value 0 opens a radio group. ExchangeItem and OnClick rely on this
          // mark to find where one run of ids ends and the next begins.
          c.startsGroup = d.kind == CPropertyControl::kRadio && d.radioValue == 0;
          if (d.kind == CPropertyControl::kComboBox) {
            c.items = d.texts;
            // BuildWidgets sorts its copy the same way; the selection is passed as an index, so
            // both lists must agree on the order.
            if (d.sorted) std::sort(c.items.begin(), c.items.end());
          } else if (!d.texts.empty() && d.kind != CPropertyControl::kEdit && d.kind != CPropertyControl::kSlider) {
            // The texts of edits and sliders are left out here because they belong to the helper:
            // a button's caption or a label's format.
            c.text = d.texts.front();
          }
          m_controls[d.controlId] = c;
          m_pageControls.back().push_back(d.controlId);
          // An edit 100 with attachment 7 gets its spin arrows as 101. OnSpin finds the edit again
          // by subtracting one. The helper has no description, which PaintSwatches and OnSlider
          // test for.
          if (d.kind == CPropertyControl::kEdit && d.attachment == 7) {
            CDlgControl spin;
            spin.kind = CDlgControl::kSpin;
            spin.page = pageIndex;
            spin.minimum = d.minimum;
            spin.maximum = d.maximum;
            m_controls[d.controlId + 1] = spin;
            m_pageControls.back().push_back(d.controlId + 1);
          } else if (d.kind == CPropertyControl::kEdit && d.attachment == 2) {
            CDlgControl button;
            button.kind = CPropertyControl::kPushButton;
            button.page = pageIndex;
            button.text = d.texts.empty() ? std::string() : d.texts.front();
            m_controls[d.controlId + 1] = button;
            m_pageControls.back().push_back(d.controlId + 1);
          } else if (d.kind == CPropertyControl::kSlider && d.attachment == 1) {
            CDlgControl label;
            label.kind = CDlgControl::kLabel;
            label.page = pageIndex;
            m_controls[d.controlId + 1] = label;
            m_pageControls.back().push_back(d.controlId + 1);
          }
        }
      }
    }
    ++pageIndex;
  }
}

// Returns null for an unknown id. Walks over radio groups use that as one of their ends.
CDlgControl* CPropertiesDialogLogic::Find(int id) {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : &it->second;
}

const std::vector<int>& CPropertiesDialogLogic::PageControls(int page) const {
  // A static empty list lets an index out of range return a valid reference.
  static const std::vector<int> none;
  return page >= 0 && page < static_cast<int>(m_pageControls.size()) ? m_pageControls[static_cast<size_t>(page)] : none;
}

std::vector<std::string> CPropertiesDialogLogic::PageTitles() const { return m_pageTitles; }

// An index out of range leaves the page as it was, such as the -1 a list reports when no row is
// current.
void CPropertiesDialogLogic::SelectPage(int page) {
  if (page >= 0 && page < static_cast<int>(m_pageTitles.size())) m_page = page;
}

// Callers subtract from control ids before asking, so a negative result is possible; without the
// test the cast would turn it into a huge item id.
CPropertyItem* CPropertiesDialogLogic::ItemOf(int id) const { return id >= 0 ? m_set.FindItem(static_cast<uint32_t>(id)) : nullptr; }

// Fills the records for a fresh dialog. The start page is found by comparing title texts, and page
// 0 is kept when the id is not positive or no title matches.
void CPropertiesDialogLogic::Open(int initialPageTitleId) {
  m_page = 0;
  if (initialPageTitleId > 0) {
    const std::string wanted = cant::LoadString(static_cast<uint32_t>(initialPageTitleId));
    for (size_t i = 0; i < m_pageTitles.size(); ++i)
      if (m_pageTitles[i] == wanted) {
        m_page = static_cast<int>(i);
        break;
      }
  }
  PaintSwatches();
  EditToControls();
  // Must follow EditToControls: it notes the unit just selected, without converting, so the first
  // real change is measured from there.
  UnitsUpdate(false);
}

// Moves one value between an item's edit value and the record that has the item's own id. It
// returns false only when an edit's text can't be parsed on the way to the item; an item without a
// record counts as done.
bool CPropertiesDialogLogic::ExchangeItem(CPropertyItem& item, bool toEdit) {
  const int id = static_cast<int>(item.GetId());
  CDlgControl* c = Find(id);
  if (!c) return true;
  const char type = item.GetType();
  switch (item.GetFirstControlKind()) {
    case CPropertyControl::kCheckBox:
      if (auto* b = As<bool>(item)) {
        if (toEdit) b->SetEdit(c->checked); else c->checked = b->GetEdit();
      } else if (auto* i = As<int32_t>(item)) {
        if (toEdit) i->SetEdit(c->checked ? 1 : 0); else c->checked = i->GetEdit() != 0;
      }
      break;
    case CPropertyControl::kRadio: {
      // Only the group's first button carries the value, since the item's id is that button's id.
      if (!c->startsGroup || (type != 'b' && type != 'i')) break;
      // The buttons of the group follow the first one under consecutive ids.
      int selected = -1, n = 0;
      // Counts the buttons in n and notes the first checked one. With buttons 10, 11 and 12 and a
      // new group starting at 13, the loop ends with n = 3; a missing id or another kind of
      // control ends it too.
      for (CDlgControl* r = c; r && r->kind == CPropertyControl::kRadio && (n == 0 || !r->startsGroup); r = Find(id + ++n))
        if (r->checked && selected < 0) selected = n;
      if (toEdit) {
        // With no button checked there is no value to store, so the item keeps the one it has.
        if (selected < 0) break;
        if (auto* b = As<bool>(item)) b->SetEdit(selected != 0);
        else if (auto* i = As<int32_t>(item)) i->SetEdit(selected);
      } else {
        // The value is the offset of the button from the first. A value of n or more, or below
        // zero, leaves the whole group unchecked.
        int value = 0;
        if (auto* b = As<bool>(item)) value = b->GetEdit() ? 1 : 0;
        else if (auto* i = As<int32_t>(item)) value = i->GetEdit();
        for (int k = 0; k < n; ++k)
          if (CDlgControl* r = Find(id + k)) r->checked = k == value;
      }
      break;
    }
    case CPropertyControl::kEdit:
      if (type == 'd') {
        auto* d = As<double>(item);
        if (!d) break;
        if (toEdit) {
          double v = 0;
          // Bad text leaves the edit value as it was. The id goes with the message so that the
          // dialog can put the focus on the field.
          if (!ParseDouble(c->text, v)) {
            if (reportInvalid) reportInvalid("Please enter a number.", id);
            return false;
          }
          d->SetEdit(v);
        } else {
          c->text = NumberText(d->GetEdit());
        }
      } else if (type == 'i') {
        auto* i = As<int32_t>(item);
        if (!i) break;
        if (toEdit) {
          int v = 0;
          if (!ParseInt(c->text, v)) {
            if (reportInvalid) reportInvalid("Please enter an integer.", id);
            return false;
          }
          i->SetEdit(v);
        } else {
          c->text = std::to_string(i->GetEdit());
          // The arrows take over the number so that the next step starts from it: after loading
          // 12, one step up gives 13 if the range allows it.
          if (CDlgControl* spin = Find(id + 1); spin && spin->kind == CDlgControl::kSpin && spin->pos != i->GetEdit())
            spin->pos = i->GetEdit();
        }
      } else if (type == 's' || type == 'p') {
        if (auto* s = As<std::string>(item)) {
          if (toEdit) s->SetEdit(c->text); else c->text = s->GetEdit();
        }
      }
      break;
    case CPropertyControl::kComboBox:
      if (type == 'i') {
        if (auto* i = As<int32_t>(item)) {
          // The item stores the index. On the way back an index outside the list becomes -1, no
          // selection: with three entries, 3 and -2 both do.
          if (toEdit) i->SetEdit(c->selection);
          else c->selection = i->GetEdit() >= 0 && i->GetEdit() < static_cast<int>(c->items.size()) ? i->GetEdit() : -1;
        }
      } else if (type == 's') {
        if (auto* s = As<std::string>(item)) {
          if (toEdit) {
            // Without a valid selection the item keeps its string, so a stored text that is not in
            // the list is not lost.
            if (c->selection >= 0 && c->selection < static_cast<int>(c->items.size()))
              s->SetEdit(c->items[static_cast<size_t>(c->selection)]);
          } else {
            auto it = std::find(c->items.begin(), c->items.end(), s->GetEdit());
            // No equal entry: the selection stays as it is.
            if (it != c->items.end()) c->selection = static_cast<int>(it - c->items.begin());
          }
        }
      }
      break;
    case CPropertyControl::kSlider:
      if (auto* i = As<int32_t>(item)) {
        if (toEdit) {
          i->SetEdit(c->pos);
        } else {
          // A stored value outside the range shows at the nearest end. OnSlider is called so that
          // the label beside the slider changes with it.
          c->pos = std::clamp(i->GetEdit(), c->minimum, c->maximum);
          OnSlider(id, c->pos);
        }
      }
      break;
    // Push buttons and statics hold nothing to exchange; OnClick changes the edit values of button
    // items directly.
    default:
      break;
  }
  return true;
}

// Stops at the first field that can't be parsed. Items before it, in the set's order, already have
// their new edit values and those after it keep the old ones.
bool CPropertiesDialogLogic::ControlsToEdit() {
  for (const auto& [id, item] : m_set.Items())
    if (!ExchangeItem(*item, true)) return false;
  return true;
}

void CPropertiesDialogLogic::EditToControls() {
  // The result can be ignored, because an exchange in this direction has nothing to parse.
  for (const auto& [id, item] : m_set.Items()) ExchangeItem(*item, false);
}

// Refreshes the statics that mirror an item's edit value. Such a static has the item's id plus
// 0x4000: static 0x4010 shows item 0x10.
void CPropertiesDialogLogic::PaintSwatches() {
  for (auto& [id, c] : m_controls) {
    if (!c.description || c.kind != CPropertyControl::kStatic || !(id & 0x4000)) continue;
    CPropertyItem* item = ItemOf(id - 0x4000);
    // A fixed fill from the description wins over any item with the matching id.
    if (c.description->fill) {
      c.filled = true;
      c.fill = c.description->fillColor;
    } else if (item && item->GetType() == '2') {
      if (auto* d = As<uint32_t>(*item)) {
        c.filled = true;
        c.border = true;
        c.fill = d->GetEdit();
      }
    } else if (item && item->GetType() == 's') {
      if (auto* s = As<std::string>(*item)) c.text = s->GetEdit();
    }
  }
}

// Commits in a fixed order: controls to edit values, edit values to the real ones, then the
// profile, then the hook. The hook therefore runs after the new values are in place and saved.
void CPropertiesDialogLogic::Apply() {
  PaintSwatches();
  ControlsToEdit();  // what was exchanged before a bad field is committed all the same
  m_set.ExchangeEditValues(true);
  m_set.SaveToProfile();
  // The hook is copied under the lock and called after its release. The mutex is not recursive, so
  // a hook that calls SetAppliedHook would otherwise block on it.
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_appliedHook;
  }
  if (hook) hook();
}

bool CPropertiesDialogLogic::Ok() {
  Apply();
  // Apply returns nothing, so this pass finds out whether every field could be parsed; false keeps
  // the dialog open.
  return ControlsToEdit();
}

// Resets the edit values and, if the dialog was opened that way, reads the profile on top of them.
// Nothing is saved here; that waits for Apply.
void CPropertiesDialogLogic::RestoreDefaults() {
  m_set.ResetEditToDefaults();
  if (m_restoreReadsProfile) m_set.LoadFromProfile(true);
  PaintSwatches();
  EditToControls();
}

void CPropertiesDialogLogic::OnClick(int id) {
  // A radio button that is clicked is the one selected in its group.
  if (CDlgControl* r = Find(id); r && r->kind == CPropertyControl::kRadio) {
    // Steps back to the start of the group. A click on 12 in a group of 10 to 12 passes 11 and
    // stops at 10, which has startsGroup set.
    int first = id;
    for (CDlgControl* c = r; c && c->kind == CPropertyControl::kRadio && !c->startsGroup; c = Find(first)) --first;
    // Then goes forward, checking only the clicked button, until an id is missing, belongs to
    // another kind of control or starts the next group.
    for (int k = first; CDlgControl* c = Find(k); ++k) {
      if (c->kind != CPropertyControl::kRadio || (k != first && c->startsGroup)) break;
      c->checked = k == id;
    }
  }
  CPropertyItem* item = ItemOf(id);
  // An id without an item may be a helper beside one, so the id before it is tried. In that case
  // own is false and the push button actions are skipped, leaving only the repaint.
  const bool own = item != nullptr;
  if (!item) item = ItemOf(id - 1);
  if (!item) return;
  if (own && item->GetFirstControlKind() == CPropertyControl::kPushButton) {
    const char type = item->GetType();
    if (type == '2') {
      auto* d = As<uint32_t>(*item);
      // The chosen colour goes into the edit value only, and PaintSwatches at the end shows it.
      // Cancelling the chooser leaves the colour alone.
      if (d && chooseColour)
        if (std::optional<COLORREF> c = chooseColour(d->GetEdit())) d->SetEdit(*c);
    } else if (type == 's' && item->GetId() == kPdfPrinterName) {
      auto* s = As<std::string>(*item);
      std::optional<std::string> name = choosePdfPrinter ? choosePdfPrinter() : std::nullopt;
      // A cancelled or empty choice changes neither item. A real name also sets the choice item to
      // 4, and EditToControls makes its control show that.
      if (s && name && !name->empty()) {
        s->SetEdit(*name);
        if (CPropertyItem* choice = m_set.FindItem(kPdfPrinterChoice))
          if (auto* i = As<int32_t>(*choice)) {
            i->SetEdit(4);
            EditToControls();
          }
      }
    } else if (type == 'c') {
      // Brings the edit values up to date with the controls before the command runs.
      ControlsToEdit();
      if (auto* cmd = dynamic_cast<CPropertyItem_command*>(item); cmd && sendCommand) sendCommand(cmd->GetCommandId());
      const uint32_t iid = item->GetId();
      // After these three items' commands the choice item is read again with
      // ExchangeEditValue(false), the direction used before the dialog opens, and only its own
      // control is refreshed. Other fields keep what the user typed.
      if (iid == 8339 || iid == 8340 || iid == 8341)
        if (CPropertyItem* choice = m_set.FindItem(kPdfPrinterChoice)) {
          choice->ExchangeEditValue(false);
          ExchangeItem(*choice, false);
        }
    }
  }
  PaintSwatches();
}

// Moves the number by delta within the arrows' range and writes it into the edit's text: at 5 in a
// range of 0 to 5, a step up stays at 5. The item gets the number later, through ControlsToEdit.
void CPropertiesDialogLogic::OnSpin(int spinId, int delta) {
  CDlgControl* spin = Find(spinId);
  CDlgControl* edit = Find(spinId - 1);
  if (!spin || spin->kind != CDlgControl::kSpin || !edit) return;
  spin->pos = std::clamp(spin->pos + delta, spin->minimum, spin->maximum);
  edit->text = std::to_string(spin->pos);
  OnClick(spinId - 1);
}

// Called both for a user's move and by ExchangeItem. With the range 0 to 100 and the format "%d
// %%", a position of 150 becomes 100 and the label reads "100 %".
void CPropertiesDialogLogic::OnSlider(int sliderId, int pos) {
  CDlgControl* slider = Find(sliderId);
  if (!slider || slider->kind != CPropertyControl::kSlider) return;
  slider->pos = std::clamp(pos, slider->minimum, slider->maximum);
  const CPropertyControl* d = slider->description;
  if (!d || d->attachment != 1 || d->texts.empty()) return;
  if (CDlgControl* label = Find(sliderId + 1)) label->text = FormatInt(d->texts.front(), slider->pos);
}

void CPropertiesDialogLogic::OnSelectionChanged(int id) {
  // The units list is the one selection that acts at once; other lists are read when the controls
  // are exchanged.
  if (id == kUnitsList) UnitsUpdate(true);
}

// Converts the number when the selected unit differs from the last one seen. With convert false it
// only notes the current unit. Without a units list in the set it does nothing.
void CPropertiesDialogLogic::UnitsUpdate(bool convert) {
  CDlgControl* units = Find(kUnitsList);
  if (!units) return;
  CDlgControl* number = Find(kUnitsNumber);
  if (convert && number && units->selection != m_unitsSeen) {
    double v = 0;
    // 0 inches, 1 centimetres.
    if (ParseDouble(number->text, v)) {
      // Only a change between entries 0 and 1 converts: 10 inches become "25.40", and 2.54
      // centimetres become "1.00". Any other change, such as from no selection, leaves the text as
      // it was typed.
      bool changed = true;
      if (m_unitsSeen == 1 && units->selection == 0) v /= 2.54;
      else if (m_unitsSeen == 0 && units->selection == 1) v *= 2.54;
      else changed = false;
      if (changed) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        number->text = buf;
      }
    }
  }
  // Noted even when the text could not be parsed, so that the same change is not converted again
  // on a later call.
  m_unitsSeen = units->selection;
}

// ---------------------------------------------------------------------------------------
// The Qt dialog

namespace {

// A static that paints itself as a swatch or a filled line when its state asks for it.
class CSwatch : public QLabel {
 public:
  using QLabel::QLabel;
  bool filled = false;
  bool border = false;
  QColor colour;

 protected:
  void paintEvent(QPaintEvent* e) override {
    // An unfilled swatch is an ordinary label, which lets one class serve for captions, text
    // statics and colours.
    if (!filled) {
      QLabel::paintEvent(e);
      return;
    }
    QPainter p(this);
    p.fillRect(rect(), colour);
    if (border) {
      p.setPen(Qt::black);
      // A one pixel pen draws the right and bottom lines one pixel beyond the rectangle's size, so
      // it is made smaller to keep them inside the widget.
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }
};

// The title panel: the page's title in white on navy inside a black line.
class CTitlePanel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    // The label's own painting is not called; only its text and font are used.
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 128));
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(rect().adjusted(9, 0, -9, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
};

QRect ToQRect(const CRect& r, int dx, int dy) { return QRect(r.left + dx, r.top + dy, r.Width(), r.Height()); }

// A drop-down of at most this many entries is as wide as its longest.
constexpr size_t kShortList = 12;

// A control of a page with the spin arrows that stand beside it (moved with it).
struct PlacedControl {
  QWidget* widget;
  // Null when the control has no spin arrows.
  QWidget* attached = nullptr;
  // Includes the arrows, so that the next control in the row clears them as well as the field.
  QRect Bounds() const { return attached ? widget->geometry() | attached->geometry() : widget->geometry(); }
  // Moves the widgets behind the pointers, so it is const and a copy of the struct moves the same
  // widgets. FitGroups relies on this when it sorts copies.
  void Move(int dx, int dy) const {
    widget->move(widget->pos() + QPoint(dx, dy));
    if (attached) attached->move(attached->pos() + QPoint(dx, dy));
  }
};

// A group's frame, where the page's table put it, and its controls.
struct PlacedGroup {
  QGroupBox* frame;
  // Stays at the original rectangle while the frame itself changes; FitGroups compares these to
  // learn how the frames were arranged.
  QRect table;
  std::vector<PlacedControl> controls;
};

// The tables place frames and controls for a smaller dialog font than the desktop's: captions
// and drop-downs grown to their texts, and check boxes and fields to their height, would run
// into their neighbours and through the frames. On each row of a group a control moves right
// until it clears the one before it, and a row that a taller control above reaches moves down
// with the rows below it; each frame grows around what stands in it; and the frames below or
// to the right of a grown frame move on by as much, as the table's rows and columns of frames
// do.
void FitGroups(std::vector<PlacedGroup>& groups) {
  constexpr int kGap = 6, kRowGap = 2, kRightMargin = 9, kBottomMargin = 8;
  const auto rowsMeet = [](const QRect& a, const QRect& b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); };
  // Two controls of one row share at least half the height of the lower one; a taller control
  // of the row above reaching a little into a row does not make it its row.
  const auto sameRow = [](const QRect& a, const QRect& b) {
    // Negative when the two don't overlap. For rows 0 to 19 and 15 to 38, shared is 5 and 2 * 5 is
    // less than 20, so they count as different rows.
    const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    return 2 * shared >= std::min(a.height(), b.height());
  };
  const auto columnsMeet = [](const QRect& a, const QRect& b) { return a.left() <= b.right() && b.left() <= a.right(); };
  std::vector<QSize> growth(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<PlacedControl> order = groups[g].controls;
    // Left to right, so that each control is compared only with those already settled; stable
    // sorting keeps the table's order for equal positions.
    std::stable_sort(order.begin(), order.end(),
                     [](const PlacedControl& a, const PlacedControl& b) { return a.Bounds().left() < b.Bounds().left(); });
    for (size_t i = 0; i < order.size(); ++i)
      for (bool moved = true; moved;) {
        // A move to the right can bring the control up against another earlier one, so the search
        // repeats until nothing moves. It ends because the earlier controls stand still.
        moved = false;
        for (size_t j = 0; j < i; ++j) {
          const QRect before = order[j].Bounds(), now = order[i].Bounds();
          if (sameRow(before, now) && before.left() <= now.left() && before.right() + kGap > now.left()) {
            // With the earlier right edge at 100 and this left edge at 103, the control moves by 3
            // and starts at 106.
            order[i].Move(before.right() + kGap - now.left(), 0);
            moved = true;
          }
        }
      }
    std::stable_sort(order.begin(), order.end(),
                     [](const PlacedControl& a, const PlacedControl& b) { return a.Bounds().top() < b.Bounds().top(); });
    for (size_t i = 0; i < order.size(); ++i)
      for (size_t j = 0; j < i; ++j) {
        const QRect above = order[j].Bounds(), now = order[i].Bounds();
        // Only an overlap with a control that starts higher and belongs to another row pushes
        // down; overlaps within a row were dealt with by the first pass.
        if (above.top() >= now.top() || !above.intersects(now) || sameRow(above, now)) continue;
        // With the upper control's bottom at 50 and this top at 45, the move is 7 and the new top
        // is 52.
        const int down = above.bottom() + kRowGap - now.top();
        const int from = now.top();
        // Everything that starts at this height or lower moves together, which keeps the rows
        // aligned and their spacing unchanged.
        for (const PlacedControl& c : order)
          if (c.Bounds().top() >= from) c.Move(0, down);
      }
    // What stands below the frame in the table (a page's closing button) leaves it as it is.
    QRect need;
    for (const PlacedControl& c : groups[g].controls)
      if (c.Bounds().top() < groups[g].table.bottom()) need |= c.Bounds();
    // Growth is counted from the table's edges and a frame with room to spare does not shrink: a
    // control ending at 305 in a frame ending at 300 gives 305 + 9 - 300 = 14.
    if (!need.isNull())
      growth[g] = QSize(std::max(0, need.right() + kRightMargin - groups[g].table.right()),
                        std::max(0, need.bottom() + kBottomMargin - groups[g].table.bottom()));
  }
  // A frame moves by the largest move and growth of the frames before it on its column (above)
  // and on its row (to the left), as the table had them.
  std::vector<QPoint> shift(groups.size());
  std::vector<size_t> byTop(groups.size()), byLeft(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) byTop[g] = byLeft[g] = g;
  std::stable_sort(byTop.begin(), byTop.end(),
                   [&](size_t a, size_t b) { return groups[a].table.top() < groups[b].table.top(); });
  std::stable_sort(byLeft.begin(), byLeft.end(),
                   [&](size_t a, size_t b) { return groups[a].table.left() < groups[b].table.left(); });
  // A frame above has a smaller top, so in this order its shift is final before the frames below
  // read it. A frame shifted by 10 that grew by 5 pushes the one below by at least 15.
  for (size_t g : byTop)
    for (size_t h = 0; h < groups.size(); ++h)
      if (h != g && groups[h].table.bottom() < groups[g].table.top() && columnsMeet(groups[h].table, groups[g].table))
        shift[g].setY(std::max(shift[g].y(), shift[h].y() + growth[h].height()));
  // The same reasoning from left to right: frames to the left are settled first.
  for (size_t g : byLeft)
    for (size_t h = 0; h < groups.size(); ++h)
      if (h != g && groups[h].table.right() < groups[g].table.left() && rowsMeet(groups[h].table, groups[g].table))
        shift[g].setX(std::max(shift[g].x(), shift[h].x() + growth[h].width()));
  int tableRight = 0, right = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    PlacedGroup& group = groups[g];
    group.frame->setGeometry(group.table.translated(shift[g]).adjusted(0, 0, growth[g].width(), growth[g].height()));
    // Controls are siblings of the frame, not its children, so moving the frame does not take them
    // along.
    for (const PlacedControl& c : group.controls) c.Move(shift[g].x(), shift[g].y());
    tableRight = std::max(tableRight, group.table.right());
    right = std::max(right, group.frame->geometry().right());
  }
  // Frames that reached the right edge of the page's table still end together.
  for (PlacedGroup& group : groups)
    if (group.table.right() == tableRight) {
      QRect r = group.frame->geometry();
      // setRight keeps the left edge, so the frame gets wider instead of moving.
      r.setRight(right);
      group.frame->setGeometry(r);
    }
}

}  // namespace

// The set and the command target are used but not owned, and must live as long as the dialog. The
// logic's callbacks are set before any method can need them.
CDialogPropertiesManager::CDialogPropertiesManager(CPropertySet& set, CCmdTarget* commandTarget,
                                                   bool restoreReadsProfile, int initialPageTitleId, QWidget* parent)
    : QDialog(parent), m_logic(set, restoreReadsProfile), m_initialPageTitleId(initialPageTitleId) {
  setObjectName("Properties305");
  setWindowTitle(QString::fromStdString(set.GetTitle()));
  m_logic.chooseColour = [this](COLORREF current) -> std::optional<COLORREF> {
    QColor c = QColorDialog::getColor(ToQColor(current), this);
    // The colour dialog returns an invalid colour when it is cancelled.
    if (!c.isValid()) return std::nullopt;
    return RGB(c.red(), c.green(), c.blue());
  };
  m_logic.choosePdfPrinter = [this]() -> std::optional<std::string> {
    CSelectPDFPrinterDlg pick(FillPrinterNames(), this);
    if (pick.exec() != QDialog::Accepted) return std::nullopt;
    return pick.PrinterName();
  };
  m_logic.sendCommand = [commandTarget](UINT command) {
    // A given target gets the command directly; without one it is routed through the main window,
    // and with neither it is dropped.
    if (commandTarget) {
      commandTarget->OnCmdMsg(command);
    } else if (CWinApp* app = CWinApp::Get(); app && app->GetMainWnd()) {
      app->GetMainWnd()->RouteCommand(command);
    }
  };
  m_logic.reportInvalid = [this](const std::string& message, int id) {
    cant::fw::ShowMessageBox(message, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, {}, this);
    if (QWidget* w = Control(id)) w->setFocus();
  };
  // The order matters: the widgets must exist before PushToWidgets can fill them, and Open must
  // have filled the records and picked the page before they are shown.
  BuildWidgets();
  m_logic.Open(m_initialPageTitleId);
  PushToWidgets();
  ShowPage(m_logic.GetCurrentPage());
}

CDialogPropertiesManager::~CDialogPropertiesManager() = default;

QWidget* CDialogPropertiesManager::Control(int id) const {
  auto it = m_widgets.find(id);
  return it == m_widgets.end() ? nullptr : it->second.data();
}

// Builds the page list, the title, the buttons and one scrolling page per property page. Pages are
// added in the set's order, as in the logic's Build, so list row, stack index and logic page are
// the same number.
void CDialogPropertiesManager::BuildWidgets() {
  auto* outer = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  m_pages = new QListWidget(this);
  m_pages->setObjectName("2039");
  m_pages->setFixedWidth(170);
  for (const std::string& t : m_logic.PageTitles()) m_pages->addItem(QString::fromStdString(t));
  row->addWidget(m_pages);
  auto* right = new QVBoxLayout();
  m_title = new CTitlePanel(this);
  m_title->setObjectName("2040");
  m_title->setFixedHeight(32);
  right->addWidget(m_title);
  m_stack = new QStackedWidget(this);
  right->addWidget(m_stack, 1);
  row->addLayout(right, 1);
  outer->addLayout(row, 1);

  auto* buttons = new QHBoxLayout();
  auto* restore = new QPushButton("Restore default", this);
  restore->setObjectName("4");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* apply = new QPushButton("Apply", this);
  apply->setObjectName("3");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  buttons->addWidget(restore);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(apply);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);
  connect(restore, &QPushButton::clicked, this, [this] { Act([this] { m_logic.RestoreDefaults(); }); });
  connect(apply, &QPushButton::clicked, this, [this] {
    Act([this] { m_logic.Apply(); });
    if (CWinApp* app = CWinApp::Get(); app && app->GetMainWnd()) app->GetMainWnd()->update();
  });
  // Goes to this class's accept, which can refuse to close.
  connect(ok, &QPushButton::clicked, this, &CDialogPropertiesManager::accept);
  // Cancel does not pass through the logic, so whatever an earlier Apply committed stays.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_pages, &QListWidget::currentRowChanged, this, [this](int row) {
    m_logic.SelectPage(row);
    ShowPage(row);
  });

  // Pages: group frames at their rectangles, controls inside at theirs.
  CPropertySet& set = m_logic.GetSet();
  // The widest right edge of the pages built so far; it sets the minimum width of each page and
  // finally the dialog's width.
  int maxRight = 0;
  for (const auto& [pi, page] : set.Pages()) {
    auto* pageWidget = new QWidget();
    pageWidget->setObjectName(QString("Page%1").arg(pi));
    std::vector<PlacedGroup> placed;
    for (const auto& [gi, group] : page->Groups()) {
      const CRect& gr = group->GetRect();
      auto* frame = new QGroupBox(QString::fromStdString(cant::LoadString(group->GetTitleId())), pageWidget);
      frame->setGeometry(ToQRect(gr, 0, 0));
      placed.push_back({frame, frame->geometry(), {}});
      // Valid only until the next push_back into placed, so it is taken afresh for each group.
      std::vector<PlacedControl>& controls = placed.back().controls;
      // Control rectangles are relative to the inside of the frame, 9 to the right and 20 below
      // its corner. In a group at 10, 10 a control at 0, 0 lands at 19, 30.
      const int dx = gr.left + 9, dy = gr.top + 20;
      for (const auto& [id, item] : group->Items()) {
        for (const CPropertyControl& d : item->GetControls()) {
          QWidget* w = nullptr;
          QWidget* attached = nullptr;  // the spin arrows beside a field, moved with it
          const QString first = d.texts.empty() ? QString() : QString::fromStdString(d.texts.front());
          switch (d.kind) {
            case CPropertyControl::kStatic: {
              auto* l = new CSwatch(first, pageWidget);
              if (d.rect.Height() > 24) {
                l->setWordWrap(true);
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
              }
              // The fill is set here as well as in PushToWidgets, because a static without an id
              // of its own has no record to be pushed from.
              if (d.fill) {
                l->filled = true;
                l->colour = ToQColor(d.fillColor);
              }
              w = l;
              break;
            }
            case CPropertyControl::kPushButton: {
              auto* b = new QPushButton(first, pageWidget);
              const int cid = d.controlId;
              connect(b, &QPushButton::clicked, this, [this, cid] { Act([this, cid] { m_logic.OnClick(cid); }); });
              w = b;
              break;
            }
            case CPropertyControl::kCheckBox:
              w = new QCheckBox(first, pageWidget);
              break;
            case CPropertyControl::kRadio:
              // All radio buttons of a page have the same parent, so Qt would let only one of them
              // be checked. That is switched off below, and OnClick keeps each group to one
              // choice.
              w = new QRadioButton(first, pageWidget);
              break;
            case CPropertyControl::kEdit: {
              auto* e = new QLineEdit(pageWidget);
              w = e;
              if (d.attachment == 7) {
                // The spin arrows beside the field, bound to the field's number.
                auto* spin = new QSpinBox(pageWidget);
                spin->setObjectName(QString::number(d.controlId + 1));
                spin->setRange(d.minimum, d.maximum);
                spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
                QRect r = ToQRect(d.rect, dx, dy);
                spin->setGeometry(r.right() + 1, r.top(), 18, r.height());
                // Hides the spin box's own number and frame; the line edit beside it shows the
                // value.
                spin->setStyleSheet("QSpinBox { background: transparent; border: none; color: transparent; }");
                attached = spin;
                const int sid = d.controlId + 1;
                connect(spin, &QSpinBox::valueChanged, this, [this, sid, spin](int v) {
                  if (m_pushing) return;
                  CDlgControl* s = m_logic.Find(sid);
                  // The record still has the position before the step, since PullFromWidgets does
                  // not read spin boxes. A change from 5 to 6 gives a delta of 1.
                  const int delta = s ? v - s->pos : 0;
                  Act([this, sid, delta] { m_logic.OnSpin(sid, delta); });
                  (void)spin;
                });
                // Entered now because the height correction further down looks the arrows up here.
                m_widgets[sid] = spin;
              } else if (d.attachment == 2 && d.companion) {
                auto* b = new QPushButton(first, pageWidget);
                b->setObjectName(QString::number(d.controlId + 1));
                b->setGeometry(ToQRect(*d.companion, dx, dy));
                const int bid = d.controlId + 1;
                connect(b, &QPushButton::clicked, this, [this, bid] { Act([this, bid] { m_logic.OnClick(bid); }); });
                m_widgets[bid] = b;
                // Listed as a control of its own, so FitGroups can space it from the field; the
                // spin arrows instead move as part of theirs.
                controls.push_back({b});
              }
              break;
            }
            case CPropertyControl::kComboBox: {
              auto* c = new QComboBox(pageWidget);
              std::vector<std::string> items = d.texts;
              // Must match the sorting in the logic's Build, as only the index passes between the
              // two.
              if (d.sorted) std::sort(items.begin(), items.end());
              for (const std::string& t : items) c->addItem(QString::fromStdString(t));
              const int cid = d.controlId;
              connect(c, &QComboBox::currentIndexChanged, this, [this, cid](int) {
                if (!m_pushing) Act([this, cid] { m_logic.OnSelectionChanged(cid); });
              });
              w = c;
              break;
            }
            case CPropertyControl::kSlider: {
              auto* s = new QSlider(Qt::Horizontal, pageWidget);
              s->setRange(d.minimum, d.maximum);
              const int sid = d.controlId;
              connect(s, &QSlider::valueChanged, this, [this, sid](int v) {
                if (!m_pushing) Act([this, sid, v] { m_logic.OnSlider(sid, v); });
              });
              w = s;
              if (d.attachment == 1 && d.companion) {
                auto* label = new QLabel(pageWidget);
                label->setObjectName(QString::number(d.controlId + 1));
                label->setGeometry(ToQRect(*d.companion, dx, dy));
                m_widgets[d.controlId + 1] = label;
                controls.push_back({label});
              }
              break;
            }
            default:
              break;
          }
          // A kind with no widget is skipped, and PushToWidgets passes over its record in the same
          // way.
          if (!w) continue;
          QRect r = ToQRect(d.rect, dx, dy);
          // A drop-down's rectangle includes its open list; the closed box is one row high, and
          // a few fixed entries show whole (a long list, of fonts or instruments, keeps its
          // width: its open list is as wide as its entries).
          if (d.kind == CPropertyControl::kComboBox) {
            r.setHeight(std::min(r.height(), 24));
            if (d.texts.size() <= kShortList) r.setWidth(std::max(r.width(), w->sizeHint().width()));
          }
          // A one-line caption shows whole: it is as wide as its text in this font; a caption
          // of several lines as high as its lines at its width.
          if (auto* caption = qobject_cast<QLabel*>(w)) {
            if (!caption->wordWrap())
              r.setWidth(std::max(r.width(), caption->sizeHint().width()));
            else
              r.setHeight(std::max(r.height(), caption->heightForWidth(r.width())));
          }
          // A check box, radio button or one-line field shows whole: as high as this style
          // draws it, centred on the row it was given (the rows are laid out for smaller ones).
          if (d.kind == CPropertyControl::kCheckBox || d.kind == CPropertyControl::kRadio ||
              d.kind == CPropertyControl::kEdit) {
            const int need = w->sizeHint().height();
            if (r.height() < need) {
              // A field 16 high at top 40 that needs 22 has its middle at 48, so it now starts at
              // 37 and spreads evenly up and down.
              const int middle = r.top() + r.height() / 2;
              r = QRect(r.left(), middle - need / 2, r.width(), need);
              // The spin arrows beside a field keep to its height.
              if (auto* spin = d.kind == CPropertyControl::kEdit && d.attachment == 7
                                   ? qobject_cast<QSpinBox*>(m_widgets[d.controlId + 1].data())
                                   : nullptr)
                spin->setGeometry(r.right() + 1, r.top(), 18, r.height());
            }
          }
          w->setGeometry(r);
          controls.push_back({w, attached});
          // Ids 0 and 0xFFFF mark controls without an address and can occur many times, so they
          // must not enter the map.
          if (d.controlId != 0 && d.controlId != 0xFFFF) {
            w->setObjectName(QString::number(d.controlId));
            m_widgets[d.controlId] = w;
          }
          if (d.kind == CPropertyControl::kCheckBox || d.kind == CPropertyControl::kRadio) {
            auto* b = static_cast<QAbstractButton*>(w);
            const int cid = d.controlId;
            // clicked comes from a user's click and not from setChecked, so this handler needs no
            // m_pushing test.
            connect(b, &QAbstractButton::clicked, this, [this, cid] { Act([this, cid] { m_logic.OnClick(cid); }); });
          }
        }
      }
    }
    // Runs once all controls of the page have their first geometry, and before the page is
    // measured.
    FitGroups(placed);
    // A control placed below its group's frame (a page's closing button) stays on the page.
    int pageBottom = 0;
    // Frames and controls are all direct children of the page, so this covers both after the
    // fitting.
    for (const QWidget* w : pageWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      pageBottom = std::max(pageBottom, w->geometry().bottom());
      maxRight = std::max(maxRight, w->geometry().right());
    }
    pageWidget->setMinimumSize(maxRight + 12, pageBottom + 12);
    // Each page scrolls on its own when it is taller than the dialog.
    auto* scroll = new QScrollArea(m_stack);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the page, and the stack owns the scroll area.
    scroll->setWidget(pageWidget);
    m_stack->addWidget(scroll);
  }
  // The logic keeps radio groups exclusive (groups are runs of ids, not parent widgets).
  for (auto& [id, w] : m_widgets)
    if (auto* r = qobject_cast<QRadioButton*>(w.data())) r->setAutoExclusive(false);
  // Of the 240, the page list takes 170 and the rest is left for spacing and edges.
  resize(std::max(760, maxRight + 240), 600);
}

// Brings stack, list and title to the same page; an index out of range changes nothing.
void CDialogPropertiesManager::ShowPage(int page) {
  if (page < 0 || page >= m_stack->count()) return;
  m_stack->setCurrentIndex(page);
  if (m_pages->currentRow() != page) {
    // Without the blocker, setting the row would emit currentRowChanged and enter this method
    // again.
    QSignalBlocker block(m_pages);
    m_pages->setCurrentRow(page);
  }
  const auto titles = m_logic.PageTitles();
  m_title->setText(QString::fromStdString(titles[static_cast<size_t>(page)]));
  m_title->update();
}

// Reads only the widgets a user can change. Spin boxes are left out on purpose: their record must
// keep the old position until the step has been computed from it.
void CDialogPropertiesManager::PullFromWidgets() {
  for (auto& [id, c] : m_logic.Controls()) {
    QWidget* w = Control(id);
    if (!w) continue;
    if (auto* b = qobject_cast<QCheckBox*>(w)) c.checked = b->isChecked();
    else if (auto* r = qobject_cast<QRadioButton*>(w)) c.checked = r->isChecked();
    else if (auto* e = qobject_cast<QLineEdit*>(w)) c.text = e->text().toStdString();
    else if (auto* cb = qobject_cast<QComboBox*>(w)) c.selection = cb->currentIndex();
    else if (auto* s = qobject_cast<QSlider*>(w)) c.pos = s->value();
  }
}

void CDialogPropertiesManager::PushToWidgets() {
  // The flag tells this class's handlers to ignore changes made here, and the blocker below
  // silences each widget itself; otherwise filling the widgets would start new actions.
  m_pushing = true;
  for (auto& [id, c] : m_logic.Controls()) {
    QWidget* w = Control(id);
    if (!w) continue;
    QSignalBlocker block(w);
    if (auto* b = qobject_cast<QCheckBox*>(w)) b->setChecked(c.checked);
    else if (auto* r = qobject_cast<QRadioButton*>(w)) r->setChecked(c.checked);
    else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(QString::fromStdString(c.text));
    else if (auto* cb = qobject_cast<QComboBox*>(w)) cb->setCurrentIndex(c.selection);
    else if (auto* s = qobject_cast<QSlider*>(w)) s->setValue(c.pos);
    else if (auto* sp = qobject_cast<QSpinBox*>(w)) sp->setValue(c.pos);
    else if (auto* sw = dynamic_cast<CSwatch*>(w)) {
      // This test stands before the one for QLabel because a swatch is also a label and would be
      // caught there. CSwatch has no meta-object of its own, hence dynamic_cast.
      sw->filled = c.filled;
      sw->border = c.border;
      sw->colour = ToQColor(c.fill);
      if (!c.filled) sw->setText(QString::fromStdString(c.text));
      sw->update();
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      l->setText(QString::fromStdString(c.text));
    }
  }
  m_pushing = false;
}

// The frame for every action that runs the logic. Pulling first gives the logic what was typed
// last; without it, the push afterwards would overwrite that text with old records.
void CDialogPropertiesManager::Act(const std::function<void()>& action) {
  PullFromWidgets();
  action();
  PushToWidgets();
  update();
}

void CDialogPropertiesManager::accept() {
  bool close = false;
  Act([this, &close] { close = m_logic.Ok(); });
  if (CWinApp* app = CWinApp::Get(); app && app->GetMainWnd()) app->GetMainWnd()->update();
  // Names the base class because a plain accept() would call this method again. When a field could
  // not be parsed, the dialog stays open.
  if (close) QDialog::accept();
}

// Registers the function that runs this dialog for a property set, so it has to be called before
// the first dialog is asked for.
void InstallPreferencesDialog() {
  SetPropertyDialogRunner([](CPropertySet& set, CCmdTarget* target, bool restoreReadsProfile, int initialPage) -> int {
    // Loads the edit values from the real ones first, since the dialog's constructor already shows
    // them. It also drops edits left over from a cancelled run.
    set.ExchangeEditValues(false);
    QWidget* parent = nullptr;
    if (CWinApp* app = CWinApp::Get(); app && app->GetMainWnd()) parent = app->GetMainWnd();
    CDialogPropertiesManager dlg(set, target, restoreReadsProfile, initialPage, parent);
    const int result = dlg.exec();
    // The caller gets 1 for OK and 2 for every other way of closing, the same numbers as the
    // object names of the OK and Cancel buttons.
    return result == QDialog::Accepted ? 1 : 2;
  });
}
