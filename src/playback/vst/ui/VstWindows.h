#pragma once
// The instrument player's windows in the program: the plug-ins' editor windows (embedded
// where the window system has X11 ids) and parameter windows, the setup dialog, and the
// two commands of the MIDI menu.
#include <functional>

class QWidget;

namespace cant::vst {

// Gives the player its windows, parented to the window `mainWindow` gives.
void InstallVstWindows(std::function<QWidget*()> mainWindow);
// "VST Playback Set&up...": the setup dialog with the option of setting 1825, stored back
// whatever the dialog's end.
void RunVstPlaybackSetup(QWidget* parent);
// "Open VST plugin editor": the first plug-in's editor window hidden when shown, else shown.
void ToggleVstEditor();
// Enabled while a player plays whose first plug-in's editor can be shown; checked while it
// is.
bool IsVstEditorCommandEnabled();
bool IsVstEditorShown();

}  // namespace cant::vst
