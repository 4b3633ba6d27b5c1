/*
 * Small building blocks for dialog fields, kept free of any class of their own. A checked field
 * stores its last accepted text on the line edit itself as a property, and the handlers for
 * refused edits read it back from there. Filters and connections belong to their widget and end
 * with it.
 */
#include "midieditor/dialogs/DialogFields.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <QVBoxLayout>

namespace cant::midiedit {
namespace {

int g_refusedInputs = 0;

// Selects the whole text of a line edit whenever it gains the focus.
class CSelectAllOnFocus : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The selection waits for the event loop, since the mouse press that brings the focus would
    // place the cursor afterwards and clear it. Passing the edit as context drops the call if the
    // edit is deleted first.
    if (event->type() == QEvent::FocusIn)
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    return false;
  }
};

const char* const kAcceptedProperty = "acceptedText";

}  // namespace

void RefuseInput() {
  ++g_refusedInputs;
  QApplication::beep();
}

int GetRefusedInputCount() { return g_refusedInputs; }

void BindCheckedField(QLineEdit* edit, std::function<bool(const std::string&)> acceptable) {
  edit->installEventFilter(new CSelectAllOnFocus(edit));
  // The starting text is stored unchecked, so a first refusal returns to whatever the field held
  // when it was bound.
  edit->setProperty(kAcceptedProperty, edit->text());
  // Any text the field takes and passes is the one a refused edit goes back to.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, acceptable](const QString& text) {
    if (acceptable(text.toStdString())) edit->setProperty(kAcceptedProperty, text);
  });
  // Qt emits textEdited for the user's edits but not for setText, so restoring the text below does
  // not run this handler again.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, acceptable](const QString& text) {
    if (acceptable(text.toStdString())) return;
    RefuseInput();
    edit->setText(edit->property(kAcceptedProperty).toString());
    edit->selectAll();
  });
}

QWidget* MakeSpinButtons(QWidget* parent, const char* id, std::function<void(int)> step) {
  auto* spin = new QWidget(parent);
  spin->setObjectName(id);
  auto* layout = new QVBoxLayout(spin);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int delta : {1, -1}) {
    auto* arrow = new QToolButton(spin);
    arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    arrow->setAutoRepeat(true);
    arrow->setFixedSize(16, 11);
    QObject::connect(arrow, &QToolButton::clicked, spin, [step, delta] { step(delta); });
    layout->addWidget(arrow);
  }
  return spin;
}

QPushButton* MakeButton(QWidget* parent, const char* text, const char* id) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(id);
  b->setAutoDefault(false);
  return b;
}

QVariant TrackItemData(CMidiTrack* track) { return QVariant::fromValue(reinterpret_cast<quintptr>(track)); }

// An empty QVariant reads as 0 and so gives a null track.
CMidiTrack* ItemDataTrack(const QVariant& data) { return reinterpret_cast<CMidiTrack*>(data.value<quintptr>()); }

}  // namespace cant::midiedit
