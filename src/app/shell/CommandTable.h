#pragma once
// The commands of the main window: their texts (the & before the mnemonic letter and,
// after a tab, the key), the menus and the tool bars. The main frame builds its menus and
// bars from these tables, and the Quick Reference Guide lists its commands and keys from
// them, so the guide names only commands and keys the window has.
#include <map>
#include <string>
#include <vector>

#include "base/WinTypes.h"

namespace cant::shell {

// Menu and prompt text of each command of the menus and bars.
const std::map<UINT, const char*>& CommandTexts();
// The text without its mnemonic mark and key ("Save &As..." -> "Save As...").
std::string CommandLabel(UINT id);
// The key after the tab ("Ctrl+O"); empty when the command has none.
std::string CommandKey(UINT id);

// The menus of the menu bar, left to right; 0 is a separator, kSubmenuItem + i the i-th of
// the menu's sub-menus.
constexpr UINT kSubmenuItem = 0xFFFF0000u;
struct MenuLayout {
  const char* title;
  std::vector<UINT> items;
  std::vector<MenuLayout> submenus = {};
  // The entries are one choice: the chosen one shows the radio mark. Separators part the
  // choices; an entry alone between separators is a plain command.
  bool oneChoice = false;
  bool operator==(const MenuLayout& other) const;
};
const std::vector<MenuLayout>& MainMenus();

// The menu bar follows the active window: the score, page image and empty window show the
// main menus; the song windows (overview, piano roll, event list) and the karaoke window
// show their own.
enum MenuKind { kMainMenus, kMidiMenus, kKaraokeMenus, kMenuKindCount };
const std::vector<MenuLayout>& MenusOf(MenuKind kind);
// The menu bar's title of each kind's menus in the guide.
const char* MenuKindName(MenuKind kind);
// The commands of a menu and its sub-menus, in menu order (separators left out).
std::vector<UINT> MenuCommands(const MenuLayout& menu);
// The text a command shows while the menus of a kind are up: the kind's own text when it has
// one (a song window's Zoom names its key), else the command's text.
std::string CommandTextIn(MenuKind kind, UINT id);
// The commands whose text depends on the kind of menus shown.
std::vector<UINT> KindTextCommands();

struct BarButton {
  UINT id;
  bool separatorBefore;
};
struct BarLayout {
  int barId;
  UINT captionId;  // string of the bar's name
  std::vector<BarButton> buttons;
};
// The bars in this order.
enum BarIndex { kMainBarIndex, kScoreBarIndex, kMiniConsoleIndex, kMidiBarIndex, kImageBarIndex, kNavigatorBarIndex,
                kPrintPreviewBarIndex, kBarCount };
const std::vector<BarLayout>& MainBars();

// Commands that a bar shows but that have no action: greyed in every window. The guide
// leaves them out.
bool IsCommandWithoutAction(UINT id);

// The guide's list of the commands and keys of each menu and bar, as HTML, and the ids it
// names.
std::string GuideCommandsHtml();
std::vector<UINT> GuideCommands();

}  // namespace cant::shell
