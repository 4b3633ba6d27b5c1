#pragma once
// Types text into a field key by key, as a user does.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "midieditor/dialogs/DialogFields.h"

namespace midieditor_test {

// The beeps the typing cost.
inline int Type(QLineEdit* edit, const QString& text) {
  const int before = cant::midiedit::GetRefusedInputCount();
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &press);
  }
  return cant::midiedit::GetRefusedInputCount() - before;
}

}  // namespace midieditor_test
