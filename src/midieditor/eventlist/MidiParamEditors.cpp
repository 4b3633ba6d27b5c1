/*
 * Builds the editors for one column value of an event and moves text or a chosen item between
 * widget and CMidiParam. CreateParamEditor picks the widget by the parameter's dynamic type. In
 * the text field typed characters are filtered first. Enter reads the widget into the parameter
 * and runs the commit callback, while losing the focus only reads the value. The editors keep a
 * plain pointer to the parameter, so it has to outlive them.
 */
#include "midieditor/eventlist/MidiParamEditors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "midi/events/MidiParams.h"
#include "midi/events/MidiTrackEvent.h"
#include "midieditor/eventlist/MidiParamText.h"

namespace {

// A refused value keeps the focus in its editor.
void Refuse(QWidget* editor) {
  QApplication::beep();
  // The focus is set from the event loop because a refusal arrives while the focus is still
  // changing. With the editor as context object, the call is dropped if the editor is deleted
  // first.
  QTimer::singleShot(0, editor, [editor] { editor->setFocus(); });
}

// Drops a printable character the parameter does not take, with a beep.
bool DropsCharacter(const QString& allowed, QKeyEvent* event) {
  const QString text = event->text();
  // Keys without printable text, such as Backspace, and Ctrl or Alt combinations go on to the line
  // edit.
  if (text.isEmpty() || !text.at(0).isPrint() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return false;
  // One event can carry several characters; a single refused one drops them all.
  for (const QChar c : text)
    if (!cant::midiedit::IsCharacterAllowed(allowed.toStdString(), c.unicode())) {
      QApplication::beep();
      return true;
    }
  return false;
}

}  // namespace

QColor ChannelColor(int channel) {
  // Sixteen hues around the wheel, drums (channel 10) dark.
  if (channel == 9) return QColor(64, 64, 64);
  // Channel 0 gets hue 200; channel 8 gets 180 + 200 = 380, which wraps to 20.
  return QColor::fromHsv((channel * 360 / 16 + 200) % 360, 160, 230);
}

CMidiParamEdit::CMidiParamEdit(CMidiParam* param, QWidget* parent) : QLineEdit(parent), m_param(param) {
  setText(QString::fromStdString(cant::midiedit::ParamText(param)));
  setFrame(false);
  setMaxLength(4096);
}

bool CMidiParamEdit::ReadEditor() { return cant::midiedit::ReadParamText(m_param, text().toStdString()); }

void CMidiParamEdit::keyPressEvent(QKeyEvent* event) {
  if (!m_param) return QLineEdit::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The owner is told even of a refused value: it then finds the parameter unchanged.
      if (!ReadEditor()) QApplication::beep();
      if (m_commit) m_commit(m_param);
      return;
    case Qt::Key_Escape: {
      // The parameter takes the event's value again; the field keeps what it shows.
      if (auto fresh = m_param->GetEvent() ? m_param->GetEvent()->CreateParam(m_param->GetIndex()) : nullptr)
        cant::midiedit::ReadParamText(m_param, fresh->FormatValue());
      return;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Moving between rows is left to the parent, so these keys bypass the line edit.
      if (parentWidget()) QApplication::sendEvent(parentWidget(), event);
      return;
    default: break;
  }
  if (DropsCharacter(QString::fromStdString(cant::midiedit::AllowedCharacters(m_param)), event)) return;
  QLineEdit::keyPressEvent(event);
}

void CMidiParamEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A hidden editor must not write to the parameter, and an untouched field is not parsed back.
  if (m_param && isVisible() && isModified() && !ReadEditor()) Refuse(this);
}

int CColorCombo::AddColor(const QColor& colour, const QString& name) {
  const int h = qMax(8, fontMetrics().height() - 4);
  QPixmap swatch(h, h);
  swatch.fill(colour);
  // A one-pixel pen draws one pixel beyond the given size, so h - 1 keeps the outline inside the
  // swatch.
  QPainter(&swatch).drawRect(0, 0, h - 1, h - 1);
  addItem(QIcon(swatch), name);
  return count() - 1;
}

CMidiParamCombo::CMidiParamCombo(CMidiNumericBoundParam* param, bool coloured, QWidget* parent)
    : CColorCombo(parent), m_param(param) {
  // Without a parameter the range runs from 0 to -1 and the list stays empty.
  const int first = param ? param->GetMinimum() : 0;
  const int last = param ? param->GetMaximum() : -1;
  for (int v = first; v <= last; ++v) {
    // The item's text is the value as the parameter formats it.
    const int keep = param->GetValue();
    // The parameter itself does the formatting, so it takes each value for a moment and gets its
    // own back before the next step.
    param->SetValue(v);
    // Channels count from 1 on the screen.
    const QString name = coloured ? QString::number(v + 1) : QString::fromStdString(param->FormatValue());
    param->SetValue(keep);
    if (coloured)
      AddColor(ChannelColor(v), name);
    else
      addItem(name);
    // The value travels as item data because index and value differ when the minimum is not 0: in
    // a range of -7 to 7, value 0 sits at index 7.
    setItemData(count() - 1, v);
  }
  if (param) setCurrentIndex(param->GetValue() - first);
  // This signal comes from a user's choice only, so setting the index from code commits nothing.
  connect(this, &QComboBox::activated, this, [this](int) {
    if (ReadEditor() && m_commit) m_commit(m_param);
  });
}

CMidiParam* CMidiParamCombo::GetParam() const { return m_param; }

bool CMidiParamCombo::ReadEditor() {
  if (!m_param || currentIndex() < 0) return false;
  m_param->SetValue(currentData().toInt());
  return true;
}

void CMidiParamCombo::keyPressEvent(QKeyEvent* event) {
  if (m_param && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (ReadEditor() && m_commit) m_commit(m_param);
    return;
  }
  // Escape is swallowed, leaving both the shown item and the parameter as they are.
  if (m_param && event->key() == Qt::Key_Escape) return;
  CColorCombo::keyPressEvent(event);
}

void CMidiParamCombo::focusOutEvent(QFocusEvent* event) {
  CColorCombo::focusOutEvent(event);
  // Opening the drop-down list also takes the focus from the combo; that does not count as leaving
  // the editor.
  if (!m_param || !isVisible() || view()->isVisible()) return;
  if (!ReadEditor()) Refuse(this);
}

QWidget* CreateParamEditor(CMidiParam* param, QWidget* parent, MidiParamCommit commit) {
  if (!param) return nullptr;
  const bool channel = dynamic_cast<CMidiChannelParam*>(param) != nullptr;
  // The types tested here must derive from CMidiNumericBoundParam, because the static_cast is not
  // checked at run time.
  if (channel || dynamic_cast<CMidiTonalityParam*>(param) || dynamic_cast<CMidiKeySignatureParam*>(param)) {
    auto* combo = new CMidiParamCombo(static_cast<CMidiNumericBoundParam*>(param), channel, parent);
    combo->SetCommit(std::move(commit));
    return combo;
  }
  auto* edit = new CMidiParamEdit(param, parent);
  edit->SetCommit(std::move(commit));
  return edit;
}

// Null and widgets of another class give false.
bool ReadParamEditor(QWidget* editor) {
  if (auto* edit = dynamic_cast<CMidiParamEdit*>(editor)) return edit->ReadEditor();
  if (auto* combo = dynamic_cast<CMidiParamCombo*>(editor)) return combo->ReadEditor();
  return false;
}
