#pragma once
// The application's score clipboard and its form on the desktop clipboard: a copy puts the
// copy's bytes there under the fragment MIME type; before a paste, bytes of that type that
// another process put there replace the copy (read like a file from outside).
#include <cstdint>

class CScoreClipboard;
class QWidget;

// The one clipboard of the notation views (made on first use, with the paste options
// dialog as its asker and the application settings for setting 80).
CScoreClipboard& GetApplicationClipboard();

// Puts the clipboard's copy on the desktop clipboard (nothing when it is empty).
void PublishToDesktop(const CScoreClipboard& clipboard);

// True when the clipboard holds a copy or the desktop clipboard a fragment of another
// instance.
bool HasFragmentToPaste(const CScoreClipboard& clipboard);

enum class DesktopFragment {
  Own,      // the desktop holds what this process put there, or no fragment: the copy stays
  Taken,    // another process's fragment replaced the copy
  Damaged,  // another process's fragment could not be read: the clipboard is empty now
};
// Takes a fragment another process put on the desktop clipboard into the clipboard.
DesktopFragment TakeFromDesktop(CScoreClipboard& clipboard);
// The same, showing "File corrupted" over the parent when the fragment was damaged; false
// then (nothing is to be pasted).
bool ArmClipboardForPaste(CScoreClipboard& clipboard, QWidget* parent);
