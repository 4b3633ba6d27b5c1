/*
 * Runs a modal message box with an icon, plain text, an optional check box and up to three
 * buttons. The Show functions translate string ids and labels into a style, then go through
 * Prepare, which stores the settings and fills the widgets, and DoModal, which runs the box. The
 * style's low bits pick a row of a table that decides both which buttons are visible and what each
 * one returns; custom labels replace just the wording. A click or Esc ends in End, which saves the
 * check box before closing, so the free functions can hand the state back to their callers.
 */
#include "view/widgets/CheckedMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/framework/MDIFrameWnd.h"
#include "base/StringTable.h"

namespace {

// Id 0 stands for no string and gives empty text without a lookup.
std::string Text(UINT id) { return id ? std::string(cant::LoadStringView(id)) : std::string(); }

// Standard labels and results of buttons 1, 2 and 3 by the style's button bits.
struct ButtonSet {
  // Label id 0 gives an empty caption. Result 0 is what hides a button, so no visible button may
  // return 0.
  UINT labels[3];
  int results[3];
};
// The position in the table is the value of the style's button bits, so the order of rows matters.
// Bits 4 give results 6 and 7 with the third button hidden.
constexpr ButtonSet kSets[] = {
    {{24604, 0, 0}, {1, 0, 0}},               // OK
    {{24604, 24603, 0}, {1, 2, 0}},           // OK, Cancel
    {{24598, 24599, 24600}, {3, 4, 5}},       // Abort, Retry, Ignore
    {{24601, 24602, 24603}, {6, 7, 2}},       // Yes, No, Cancel
    {{24601, 24602, 0}, {6, 7, 0}},           // Yes, No
    {{24599, 24603, 0}, {4, 2, 0}},           // Retry, Cancel
};

// Values outside 0 to 5 fall back to the row with OK alone.
const ButtonSet& SetOf(int buttons) { return kSets[buttons >= 0 && buttons <= 5 ? buttons : 0]; }

// The first top-level MDI frame serves as parent for boxes called without one; null if there is
// none.
QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<CMDIFrameWnd*>(w)) return w;
  return nullptr;
}

}  // namespace

// The bracketed texts are placeholders that Build overwrites. Buttons are numbered 1 to 3 in the
// methods and stored at 0 to 2.
CCheckedMessageBox::CCheckedMessageBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("[Message Box Title]");
  auto* grid = new QGridLayout(this);
  m_icon = new QLabel(this);
  m_icon->setObjectName("1088");
  m_text = new QLabel("[Message Text]", this);
  m_text->setObjectName("1089");
  m_text->setTextFormat(Qt::PlainText);
  m_check = new QCheckBox("[CheckBox Text]", this);
  m_check->setObjectName("1040");
  grid->addWidget(m_icon, 0, 0, Qt::AlignTop);
  grid->addWidget(m_text, 0, 1);
  grid->addWidget(m_check, 1, 0, 1, 2, Qt::AlignHCenter);
  auto* row = new QHBoxLayout();
  row->addStretch();
  const char* names[3] = {"1", "2", "1024"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(i == 0 ? "OK" : i == 1 ? "Cancel" : "[Button]", this);
    b->setObjectName(names[i]);
    // An auto-default button would become the default on taking the focus; switching this off
    // leaves the choice to setDefault here and in showEvent.
    b->setAutoDefault(false);
    // The result is looked up at the click, because the style is not known until Prepare.
    connect(b, &QPushButton::clicked, this, [this, i] { End(ButtonResult(i + 1)); });
    row->addWidget(b);
    m_buttons[static_cast<size_t>(i)] = b;
  }
  row->addStretch();
  grid->addLayout(row, 2, 0, 1, 2);
  m_buttons[0]->setDefault(true);
}

// Each CR or LF starts a new entry, so "a\n\nb" gives three entries with an empty middle one.
// Empty text still gives one empty entry.
std::vector<std::string> CCheckedMessageBox::SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n' || c == '\r')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

// The labels are copied, so the pointers need to last only for the call. Null and an empty string
// both store empty text, but m_hasLabel tells them apart.
void CCheckedMessageBox::SetCustomLabels(const char* label1, const char* label2, const char* label3) {
  m_customLabels = true;
  const char* l[3] = {label1, label2, label3};
  for (size_t i = 0; i < 3; ++i) {
    m_hasLabel[i] = l[i] != nullptr;
    m_labels[i] = l[i] ? l[i] : "";
  }
}

// Takes button numbers 1 to 3, as do ButtonResult and IsButtonShown. With custom labels on, the
// standard wording is not used even for a label that is empty.
QString CCheckedMessageBox::ButtonLabel(int button) const {
  const size_t i = static_cast<size_t>(button - 1);
  if (m_customLabels) return QString::fromStdString(m_labels[i]);
  return QString::fromStdString(Text(SetOf(Buttons()).labels[i]));
}

// Depends on the style alone: a custom caption changes what a button says, not what it returns.
int CCheckedMessageBox::ButtonResult(int button) const { return SetOf(Buttons()).results[button - 1]; }

bool CCheckedMessageBox::IsButtonShown(int button) const { return ButtonResult(button) != 0; }

// With button bits 2 (three buttons) this gives 5, with bits 4 it gives 7, and with bits 0 there
// is no way out by Esc, hence -1.
int CCheckedMessageBox::EscapeResult() const {
  // The last button shown: Cancel, No or the third button (never an OK-only box's OK).
  for (int b = 3; b >= 2; --b)
    if (IsButtonShown(b)) return ButtonResult(b);
  return -1;
}

void CCheckedMessageBox::Prepare(const std::string& caption, const std::string& text, const std::string& checkText,
                                 int style, int checkState) {
  m_caption = caption;
  m_textString = text;
  m_checkText = checkText;
  m_style = style;
  m_checkState = checkState;
  // DoModal refuses to run without this mark, and clears it after each run.
  m_prepared = true;
  Build();
}

void CCheckedMessageBox::Build() {
  setWindowTitle(QString::fromStdString(m_caption));
  QStyle::StandardPixmap icon = QStyle::SP_MessageBoxWarning;
  // The icon is held in bits 4 to 7 of the style, apart from the button bits; a value not listed
  // here keeps the warning icon.
  switch (m_style & 0xF0) {
    case kIconHand: icon = QStyle::SP_MessageBoxCritical; break;
    case kIconQuestion: icon = QStyle::SP_MessageBoxQuestion; break;
    case kIconInformation: icon = QStyle::SP_MessageBoxInformation; break;
    default: break;
  }
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  m_icon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(side, side));
  QStringList lines;
  for (const std::string& l : SplitLines(m_textString)) lines << QString::fromStdString(l);
  m_text->setText(lines.join('\n'));
  m_check->setText(QString::fromStdString(m_checkText));
  // Any non-zero state ticks the box, but End reports it back as 1.
  m_check->setChecked(m_checkState != 0);
  m_check->setVisible(m_showCheckBox);
  for (int b = 1; b <= 3; ++b) {
    QPushButton* button = Button(b);
    button->setText(ButtonLabel(b));
    button->setVisible(IsButtonShown(b));
    // The mask runs from the left button down: 4, 2, 1 for buttons 1, 2, 3. A mask of 6 leaves the
    // third button disabled; whether it is visible is decided separately.
    const int bit = b == 1 ? 4 : b == 2 ? 2 : 1;
    button->setEnabled((m_enabledButtons & bit) != 0);
  }
  // The size is worked out last, once texts and visibility are final.
  adjustSize();
}

void CCheckedMessageBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Button 3 becomes the default only if it is shown and enabled; otherwise button 1 keeps the
  // role given in the constructor.
  if (m_defaultButton == 2 || (m_defaultButton == 3 && IsButtonShown(3) && Button(3)->isEnabled())) {
    QPushButton* b = Button(m_defaultButton);
    Button(1)->setDefault(false);
    b->setDefault(true);
    b->setFocus();
  }
}

// Reads the check box before done ends the modal loop, so the state is ready when DoModal returns.
void CCheckedMessageBox::End(int result) {
  m_checkState = m_check->isChecked() ? 1 : 0;
  done(result);
}

// Esc and the window's close button both arrive here. Going through End gives them a button's
// result and keeps the check state, where the base class would return its own rejected code.
void CCheckedMessageBox::reject() {
  const int result = EscapeResult();
  if (result < 0) return;  // an OK-only box ends with OK only
  End(result);
}

// Returns -1 if Prepare has not been called since the last run; otherwise the result of the button
// pressed or of Esc.
int CCheckedMessageBox::DoModal() {
  if (!m_prepared) return -1;
  const int result = exec();
  // The box forgets its preparation, its caption and the labels of buttons 2 and 3.
  m_prepared = false;
  m_caption.clear();
  m_labels[1].clear();
  m_labels[2].clear();
  return result;
}

int CCheckedMessageBox::Show(const std::string& caption, const std::string& text, const std::string& checkText,
                             int style, int checkState) {
  // Clears the flag a custom-label run may have left on this box, so the standard captions are
  // used again.
  m_customLabels = false;
  Prepare(caption, text, checkText, style, checkState);
  return DoModal();
}

int CCheckedMessageBox::ShowById(UINT captionId, UINT textId, UINT checkTextId, int style, int checkState) {
  return Show(Text(captionId), Text(textId), Text(checkTextId), style, checkState);
}

int CCheckedMessageBox::ShowWithButtons(UINT captionId, UINT textId, UINT checkTextId, const char* label1,
                                        const char* label2, const char* label3, int checkState) {
  SetCustomLabels(label1, label2, label3);
  // The first missing label settles the count: with label2 null there is one button, even if
  // label3 is given.
  const int style = !label2 ? kOk : !label3 ? kYesNo : kYesNoCancel;
  Prepare(Text(captionId), Text(textId), Text(checkTextId), style, checkState);
  return DoModal();
}

int CCheckedMessageBox::ShowWithButtonIds(UINT captionId, UINT textId, UINT checkTextId, UINT label1Id,
                                          UINT label2Id, UINT label3Id, int extraStyle, int checkState,
                                          int defaultButton) {
  // These strings must outlive the SetCustomLabels call, which takes pointers into them.
  const std::string l1 = Text(label1Id), l2 = Text(label2Id), l3 = Text(label3Id);
  // An id of 0 is passed as null and not as an empty string, so it counts as no label.
  SetCustomLabels(label1Id ? l1.c_str() : nullptr, label2Id ? l2.c_str() : nullptr, label3Id ? l3.c_str() : nullptr);
  // The extra bits are merged into the button bits, so a caller can add an icon without touching
  // the button count.
  const int style = (!label2Id ? kOk : !label3Id ? kYesNo : kYesNoCancel) | extraStyle;
  m_defaultButton = defaultButton;
  Prepare(Text(captionId), Text(textId), Text(checkTextId), style, checkState);
  return DoModal();
}

int CCheckedMessageBox::ShowTwoButtons(UINT captionId, const std::string& text, UINT label1Id, UINT label2Id) {
  const std::string l1 = Text(label1Id), l2 = Text(label2Id);
  SetCustomLabels(l1.c_str(), l2.c_str(), nullptr);
  // Has to come before Prepare, because Build reads the flag when it sets the visibility.
  m_showCheckBox = false;
  Prepare(Text(captionId), text, {}, kYesNo, 0);
  return DoModal();
}

// checkState is both input and output: it sets the box's first state and receives the last one,
// whichever button ended the box. With null the box starts ticked and the final state is dropped.
int CheckedMessageBox(UINT captionId, UINT textId, UINT checkTextId, int style, int* checkState, QWidget* parent) {
  CCheckedMessageBox box(parent ? parent : MainWindow());
  const int result = box.ShowById(captionId, textId, checkTextId, style, checkState ? *checkState : 1);
  if (checkState) *checkState = box.GetCheckState();
  return result;
}

// Treats checkState as CheckedMessageBox does, but always takes the main window as parent.
int CheckedMessageBoxWithButtons(UINT captionId, UINT textId, UINT checkTextId, const char* label1, const char* label2,
                                 const char* label3, int* checkState) {
  CCheckedMessageBox box(MainWindow());
  const int result = box.ShowWithButtons(captionId, textId, checkTextId, label1, label2, label3,
                                         checkState ? *checkState : 1);
  if (checkState) *checkState = box.GetCheckState();
  return result;
}
