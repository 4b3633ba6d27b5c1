#pragma once
// The seven tool palettes: tool boxes that float beside the main window, with the palette
// menu on a right click.
#include <memory>

#include "view/palettes/KVToolBox.h"

class QMenu;

class CPaletteBar : public CKVToolBox {
 public:
  // The palette menu (the palettes, Show All, Hide All, Reset, Recycle, Reset Tools and
  // Palettes), filled by the main window; null: no menu.
  static void SetMenuMaker(std::function<QMenu*()> maker);
  // Shows the palette menu at a screen point; false when there is none (or one is open).
  bool OnContextMenu(QPoint screen);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class CPaletteManager;
class IPaletteWindows;
// The palette windows as the tool state reaches them.
std::unique_ptr<IPaletteWindows> MakeBarWindows(CPaletteManager& manager);

// The preferences the palettes follow: "Recycle" and keeping the palettes per document.
bool AppRecycles();
// Answers those preferences in place of the application's settings (null: the settings again).
void SetPalettePreferenceQuery(std::function<bool(UINT id)> query);
bool AppKeepsPalettesPerDocument();
