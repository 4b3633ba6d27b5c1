/*
 * Gives the frame the program's icon if there is one.
 */
#include "app/shell/ChildFrame.h"

#include "app/shell/Icons.h"

CChildFrame::CChildFrame() {
  if (const QIcon icon = ProgramIcon(); !icon.isNull()) setWindowIcon(icon);
}
