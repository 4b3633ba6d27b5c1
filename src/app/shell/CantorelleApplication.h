#pragma once
// The Qt application of the program: an exception that escapes an event handler is shown
// as the critical-error box and the event is dropped; the program goes on.
#include <QApplication>

#include "app/framework/MessageBox.h"

class CCantorelleApplication : public QApplication {
  Q_OBJECT
 public:
  CCantorelleApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Headless runs (tests, scripted starts): every message box is answered by the hook (null:
// the default button, with the text written to standard error), file dialogs are Qt's own
// and progress jobs run inline.
void EnableHeadlessMode(cant::fw::MessageBoxHook hook = nullptr);
