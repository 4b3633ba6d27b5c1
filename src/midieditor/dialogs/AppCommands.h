#pragma once
// What the MIDI editor's commands of the main window share: the score document of the
// active window, and a command of the application mapped from outside its class.
#include "app/framework/CmdTarget.h"

class CCantorelle4Doc;
class CWinApp;

namespace cant::midiedit {

// The score document of the main window's active view, or null.
CCantorelle4Doc* ActiveDocument();
// The application takes the command (and its update) when no window before it does.
void MapAppCommand(CWinApp* app, UINT id, CCmdTarget::Handler handler, CCmdTarget::UpdateHandler update);

}  // namespace cant::midiedit
