#pragma once
// The plain child frame of the main window (the score's split frame derives from it).
#include "app/framework/MDIChildWnd.h"

class CChildFrame : public CMDIChildWnd {
  Q_OBJECT
 public:
  // The frame carries the program's icon, not the toolkit's.
  CChildFrame();
};
