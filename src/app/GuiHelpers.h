#pragma once
// Helpers that need the windowing system: the clipboard, the folder browser, font names,
// drawing with a transparent colour, and window placement kept in the profile.
#include <list>
#include <string>

#include "base/Geometry.h"
#include "base/WinTypes.h"

class QLineEdit;
class QMainWindow;
class QPainter;
class QPixmap;
class QWidget;

// The clipboard's plain text; empty when there is none.
std::string GetClipboardText();
// Replaces the clipboard's content with plain text; false when there is no clipboard.
bool SetClipboardText(const char* text);
// Puts a device-independent bitmap (header followed by bits, as in a BMP file after its
// 14-byte file header) on the clipboard as an image; false when the bytes do not make an
// image or there is no clipboard.
bool SetClipboardDib(const void* header, size_t headerLength, const void* bits, size_t bitsLength);

// The folder browser owned by the main window, titled by string titleId: 1 when a folder
// was chosen (path := it), 2 when cancelled.
int BrowseForFolder(UINT titleId, std::string& path);

// Clears the list, then appends the family name of every font for Latin text.
void EnumerateFontNames(std::list<std::string>& out);

// Draws the bitmap's rectangle (srcX, srcY, width, height) at (x, y), leaving the
// destination visible where the bitmap has the transparent colour.
void DrawTransparentBitmap(QPainter* painter, const QPixmap& bitmap, int x, int y, int width, int height,
                           COLORREF transparent, int srcX, int srcY);

// A field that only shows what another control sets (the number of the slider beside it):
// read-only, drawn on the dialog's face as such fields are, and out of the focus chain (no
// caret, nothing to type into); the keys go to the control that sets it.
void MakeReadOut(QLineEdit* field);

// The desktop work area of the primary screen.
void GetWorkArea(CRect* rect);
// Moves the window to the rectangle stored under string id, cut to the work area; false
// when nothing is stored.
bool RestoreWindowRect(UINT id, QWidget* window);
// Stores the window's rectangle (screen coordinates) unless it is maximised or minimised.
bool SaveWindowRect(UINT id, QWidget* window);
// A main window's tool-bar and dock state, under the profile name held by string id
// ("ControlBars\DefaultToolBar": section, backslash, entry).
void LoadBarStateById(UINT id, QMainWindow* frame);
void SaveBarStateById(UINT id, QMainWindow* frame);
