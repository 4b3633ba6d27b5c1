#pragma once
// What the MIDI dialogs' number and time fields share: a refused input beeps, a checked field
// undoes a refused change, selects its text on gaining the focus, and small spin buttons
// step a value up or down.
#include <functional>
#include <string>

class CMidiTrack;
class QLineEdit;
class QPushButton;
class QVariant;
class QWidget;

namespace cant::midiedit {

// Beeps at a refused input; the count lets tests see it.
void RefuseInput();
int GetRefusedInputCount();

// A field whose every change is checked: a refused text is undone with a beep and selected.
// Gaining the focus selects the whole text.
void BindCheckedField(QLineEdit* edit, std::function<bool(const std::string&)> acceptable);

// Two arrow buttons, up above down, calling `step` with +1 and -1 (repeating while held).
QWidget* MakeSpinButtons(QWidget* parent, const char* id, std::function<void(int)> step);

// A push button named by its control id that is not the default one.
QPushButton* MakeButton(QWidget* parent, const char* text, const char* id);

// A track as the item data of a list or combo entry, and back.
QVariant TrackItemData(CMidiTrack* track);
CMidiTrack* ItemDataTrack(const QVariant& data);

}  // namespace cant::midiedit
