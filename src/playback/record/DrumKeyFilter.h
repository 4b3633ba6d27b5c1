#pragma once
// Hands the program's key presses and releases to the keyboard drum map before any window
// sees them.
#include <QObject>

class CDrumKeyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the filter on the application object once.
void InstallDrumKeyFilter();
