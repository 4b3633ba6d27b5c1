#include "app/shell/CommandTable.h"

#include <algorithm>
#include <set>

#include "app/framework/CommandIds.h"
#include "base/StringTable.h"

namespace cant::shell {

namespace {

constexpr UINT kSelectScanner = 32868;
constexpr UINT kScoreHeader = 32888;

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

bool IsRecentFileSlot(UINT id) { return id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST; }

}  // namespace

const std::map<UINT, const char*>& CommandTexts() {
  static const std::map<UINT, const char*> texts = {
      {ID_FILE_NEW, "&New"}, {ID_FILE_OPEN, "&Open...\tCtrl+O"}, {ID_FILE_SAVE, "&Save\tCtrl+S"},
      {ID_FILE_SAVE_AS, "Save &As...\tCtrl+Shift+S"}, {ID_APP_EXIT, "E&xit"}, {ID_APP_ABOUT, "&About Cantorelle..."},
      {ID_FILE_OPEN_ANY, "Open File"}, {ID_FILE_ACQUIRE, "Acquire"}, {32868, "&Select Scanner..."}, {ID_FILE_RECOGNIZE, "Recognize"},
      {ID_UNIFY_SIGNATURES, "Unify Signatures"}, {ID_SYSTEM_MANAGER, "System Manager"},
      {ID_SCORE_STRUCTURE, "Score Structure..."}, {ID_PAGE_SETUP, "Page Setup"}, {ID_PRINT_PREVIEW, "Print Preview"},
      {ID_MIDI_INPUT, "MIDI input"}, {ID_KARAOKE_VIEW, "Karaoke View"}, {ID_MIDI_VIEW, "MIDI View"},
      {ID_WINDOW_TILE_HORZ, "&Tile"}, {ID_WINDOW_CASCADE, "&Cascade"}, {ID_EDIT_CUT, "Cu&t\tCtrl+X"}, {ID_EDIT_COPY, "&Copy\tCtrl+C"},
      {ID_EDIT_PASTE, "&Paste\tCtrl+V"}, {ID_EDIT_UNDO, "&Undo\tCtrl+Z"}, {ID_EDIT_REDO, "&Redo\tCtrl+Y"}, {ID_ZOOM, "Zoom"},
      {ID_HAND, "Hand"}, {ID_RESET_TOOLS_AND_PALETTES, "Reset &Tools and Palettes\tF1"},
      {ID_PREV_PAGE, "Previous Page"}, {ID_NEXT_PAGE, "Next Page"}, {ID_PLAYBACK_CONSOLE, "Playback Console"},
      {285, "Set Zoom Normal"}, {286, "Set Zoom 50%"}, {287, "Set Zoom 25%"}, {288, "Show/Hide Scan View window"},
      {ID_VST_EDITOR, "Open VST plugin editor"}, {ID_SAVE_OPEN_MUSICXML, "Save and Open MusicXML file"},
      {ID_RETURN_TO_MAIN_VIEW, "Main View"}, {ID_PROPERTIES, "Properties"}, {ID_SELECT, "Select"},
      {ID_INSERT, "Insert"}, {ID_DELETE_BY_GROUP, "Delete by Group"}, {ID_VOICE_VISIBILITY, "Voice Visibility"},
      {ID_VOICE_COLOR, "Voice Color"}, {ID_TRANSPOSE, "Transpose"}, {ID_AUTO_SPACING, "Auto-Spacing"},
      {ID_AUTO_BEAMING, "Auto-Beaming"}, {ID_TOOL_TEXT, "Text"}, {ID_TOOL_LYRIC, "Lyric"},
      {ID_TOOL_GUITAR_CHORD, "Guitar chord"}, {ID_HIDDEN_SYMBOLS, "Hidden Symbols"},
      {ID_PROGRAM_CHANGE, "Program Change"}, {ID_AUTO_DRUM_TRACK, "Automatic Drum Track"},
      {ID_VELOCITY, "Velocity"}, {ID_TEMPO, "Tempo"}, {ID_IMAGE_CROP, "Crop"}, {ID_IMAGE_DESKEW, "Deskew"},
      {ID_IMAGE_SELECTION, "Selection"}, {ID_IMAGE_INVERT, "Invert"}, {ID_IMAGE_DELETE_PAGE, "Delete Page"},
      {ID_IMAGE_BRUSH, "Brush"}, {ID_IMAGE_LINE, "Line"}, {ID_IMAGE_LINE_WIDTH, "Line Width"},
      {ID_IMAGE_BW_TOGGLE, "Black / White Toggle"}, {ID_IMAGE_ROTATE_LEFT, "Rotate Left"},
      {ID_IMAGE_ROTATE_RIGHT, "Rotate Right"}, {ID_IMAGE_CONVERT_BW, "Convert To B/W"},
      {ID_MIDI_OVERVIEW, "Overview"}, {ID_MIDI_PIANO_ROLL, "Piano Roll"}, {ID_MIDI_EVENT_LIST, "Event List"},
      {ID_MIDI_SHUTTLE, "Shuttle on"}, {ID_MIDI_RECORD, "Record"}, {ID_MIDI_RECORD_NEW_TRACK, "Record New Track"},
      {ID_MIDI_VIRTUAL_DRUM_KIT, "Virtual Drum Kit"}, {ID_MIDI_DELETE_TRACK, "Delete Track"},
      {ID_TRANSPORT_TO_BEGINNING, "To beginning"}, {ID_TRANSPORT_STOP, "Stop"},
      {ID_TRANSPORT_PLAY_PAUSE, "Play/Pause"}, {ID_TRANSPORT_RECORD, "Record"},
      {ID_WINDOW_RESET, "R&eset"}, {ID_PALETTES_SHOW_ALL, "Sh&ow All"}, {ID_PALETTES_HIDE_ALL, "&Hide All"},
      {ID_PALETTE_RECYCLE, "Rec&ycle"}, {ID_VIEW_NAVIGATOR, "&Navigator"}, {ID_VIEW_IMAGE_TOOLBAR, "&Image Toolbar"},
      {ID_VIEW_MAIN_TOOLBAR, "&Main Toolbar"}, {ID_VIEW_SCORE_TOOLBAR, "&RUZ Toolbar"},
      {ID_VIEW_MINI_CONSOLE, "Mini &Console"}, {ID_VIEW_MIDI_TOOLBAR, "Mi&di Toolbar"},
      {ID_VIEW_PRINT_PREVIEW_TOOLBAR, "&Print Preview Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"},
      {ID_SHOW_TASK_WINDOW, "Show Task Window\tCtrl+W"}, {ID_INSTRUMENT_SETTINGS, "&Instrument Settings..."},
      {ID_MIDI_DEVICES, "Midi &Devices..."}, {ID_MIDI_THRU, "T&hru"}, {ID_VST_SETUP, "VST Playback Set&up..."},
      {ID_MIDI_PANIC, "MIDI Panic"}, {ID_JUKEBOX, "Jukebox..."},
      {ID_VIRTUAL_DRUM_KIT_DEF, "&Virtual Drum Kit definition..."}, {ID_HELP_QUICK_REFERENCE, "Quick Reference Guide"},
      {ID_PROGRAM_PREFERENCES, "Program &Preferences..."}, {ID_CONVERT_MIDI_TO_RUZ, "Convert MIDI to &RUZ..."},
      {ID_SWING, "S&wing"}, {ID_RANDOMIZER, "Ra&ndomizer"},
      {32816, "&Instrument Templates...\tCtrl+F"},
      {kScoreHeader, "Score &Header..."}, {ID_HELP_MANUAL, "Using Cantorelle Q5"},
      {ID_HELP_DOWNLOAD_MANUAL, "Download \"Using Cantorelle Q5\""},
  };
  return texts;
}

std::string CommandLabel(UINT id) {
  auto it = CommandTexts().find(id);
  if (it == CommandTexts().end()) return {};
  std::string text = it->second;
  text = text.substr(0, text.find('\t'));
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;  // "&&" stands for one "&"
    out += text[i];
  }
  return out;
}

std::string CommandKey(UINT id) {
  auto it = CommandTexts().find(id);
  if (it == CommandTexts().end()) return {};
  const std::string text = it->second;
  const size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

const std::vector<MenuLayout>& MainMenus() {
  static const std::vector<MenuLayout> menus = {
      {"&File", {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, 0, ID_FILE_ACQUIRE, kSelectScanner,
                 ID_FILE_RECOGNIZE, 0, ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 1, ID_FILE_MRU_FILE1 + 2,
                 ID_FILE_MRU_FILE1 + 3, 0, ID_APP_EXIT}},
      {"&Edit", {ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0, kScoreHeader, 0,
                 ID_PROGRAM_PREFERENCES}},
      {"&View", {ID_VIEW_MAIN_TOOLBAR, ID_VIEW_NAVIGATOR, ID_VIEW_SCORE_TOOLBAR, ID_VIEW_IMAGE_TOOLBAR,
                 ID_VIEW_MIDI_TOOLBAR, ID_VIEW_MINI_CONSOLE, ID_VIEW_PRINT_PREVIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0,
                 ID_RESET_TOOLS_AND_PALETTES, ID_PALETTES_SHOW_ALL, ID_PALETTES_HIDE_ALL, ID_PALETTE_RECYCLE, 0,
                 ID_SHOW_TASK_WINDOW, 0, 288, 285, 286, 287}},
      {"&MIDI", {ID_INSTRUMENT_SETTINGS, ID_MIDI_DEVICES, ID_MIDI_THRU, ID_VST_SETUP, ID_VST_EDITOR, ID_MIDI_PANIC,
                 ID_JUKEBOX, ID_VIRTUAL_DRUM_KIT_DEF, 0, ID_SWING, ID_RANDOMIZER, 0, ID_CONVERT_MIDI_TO_RUZ, 0, 32816}},
      {"&Window", {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_RESET}},
      {"&Help", {ID_HELP_QUICK_REFERENCE, ID_HELP_MANUAL, ID_HELP_DOWNLOAD_MANUAL, 0, ID_APP_ABOUT}},
  };
  return menus;
}

const std::vector<BarLayout>& MainBars() {
  static const std::vector<BarLayout> bars = {
      {500, 65,
       {{ID_FILE_NEW, false}, {ID_FILE_OPEN, false}, {ID_FILE_SAVE, false}, {ID_EDIT_CUT, false},
        {ID_EDIT_COPY, false}, {ID_EDIT_PASTE, false}, {ID_EDIT_UNDO, false}, {ID_EDIT_REDO, false},
        {ID_FILE_ACQUIRE, false}, {ID_FILE_RECOGNIZE, false}, {ID_ZOOM, false}, {ID_HAND, false},
        {ID_RESET_TOOLS_AND_PALETTES, false}, {ID_WINDOW_TILE_HORZ, false}, {ID_PREV_PAGE, false},
        {ID_NEXT_PAGE, false}, {ID_PLAYBACK_CONSOLE, true}, {ID_VST_EDITOR, false}, {ID_SAVE_OPEN_MUSICXML, false}}},
      {502, 66,
       {{ID_PROPERTIES, false}, {ID_SELECT, false}, {ID_INSERT, false}, {ID_DELETE_BY_GROUP, false},
        {ID_VOICE_VISIBILITY, true}, {ID_VOICE_COLOR, false}, {ID_TRANSPOSE, true}, {ID_AUTO_SPACING, false},
        {ID_AUTO_BEAMING, false}, {ID_TOOL_TEXT, true}, {ID_TOOL_LYRIC, false}, {ID_TOOL_GUITAR_CHORD, true},
        {ID_HIDDEN_SYMBOLS, false}, {ID_PROGRAM_CHANGE, true}, {ID_AUTO_DRUM_TRACK, true}, {ID_VELOCITY, false},
        {ID_TEMPO, false}}},
      {501, 110,
       {{ID_TRANSPORT_TO_BEGINNING, false}, {ID_TRANSPORT_STOP, false}, {ID_TRANSPORT_PLAY_PAUSE, false},
        {ID_TRANSPORT_RECORD, false}}},
      {503, 113,
       {{ID_KARAOKE_VIEW, false}, {ID_MIDI_OVERVIEW, false}, {ID_MIDI_PIANO_ROLL, false}, {ID_MIDI_EVENT_LIST, false},
        {ID_MIDI_SHUTTLE, true}, {ID_MIDI_RECORD, true}, {ID_MIDI_RECORD_NEW_TRACK, false},
        {ID_MIDI_VIRTUAL_DRUM_KIT, false}, {ID_MIDI_DELETE_TRACK, false}, {ID_PROGRAM_CHANGE, true}}},
      {504, 67,
       {{ID_IMAGE_CROP, false}, {ID_IMAGE_DESKEW, false}, {ID_IMAGE_SELECTION, false}, {ID_IMAGE_INVERT, false},
        {ID_IMAGE_DELETE_PAGE, true}, {ID_IMAGE_BRUSH, true}, {ID_IMAGE_LINE, false}, {ID_IMAGE_LINE_WIDTH, false},
        {ID_IMAGE_BW_TOGGLE, false}, {ID_IMAGE_ROTATE_LEFT, false}, {ID_IMAGE_ROTATE_RIGHT, false},
        {ID_IMAGE_CONVERT_BW, true}}},
      {505, 64,
       {{ID_FILE_OPEN_ANY, false}, {ID_FILE_ACQUIRE, false}, {ID_FILE_RECOGNIZE, false}, {ID_UNIFY_SIGNATURES, false},
        {ID_SYSTEM_MANAGER, false}, {ID_SCORE_STRUCTURE, false}, {ID_PAGE_SETUP, false}, {ID_PRINT_PREVIEW, false},
        {ID_FILE_NEW, false}, {ID_MIDI_INPUT, false}, {ID_KARAOKE_VIEW, false}, {ID_MIDI_VIEW, false},
        {ID_WINDOW_TILE_HORZ, false}}},
      {507, 367, {{ID_HAND, false}, {ID_ZOOM, false}, {ID_PAGE_SETUP, false}, {ID_RETURN_TO_MAIN_VIEW, false}}},
  };
  return bars;
}

bool IsCommandToCome(UINT id) {
  static const std::set<UINT> toCome = {
      // Score editing and playing.
      ID_SAVE_OPEN_MUSICXML,
  };
  return toCome.count(id) != 0;
}

namespace {

// The commands of a menu or bar that the guide names, each once.
std::vector<UINT> Listed(const std::vector<UINT>& ids) {
  std::vector<UINT> out;
  for (UINT id : ids)
    if (id != 0 && !IsRecentFileSlot(id) && !IsCommandToCome(id) && CommandTexts().count(id) &&
        std::find(out.begin(), out.end(), id) == out.end())
      out.push_back(id);
  return out;
}

std::vector<UINT> BarIds(const BarLayout& bar) {
  std::vector<UINT> ids;
  for (const BarButton& b : bar.buttons) ids.push_back(b.id);
  return ids;
}

// The print-preview bar shows only in print preview: the guide names it once that is offered.
bool BarInGuide(const BarLayout& bar) { return bar.barId != 507 || !IsCommandToCome(ID_PRINT_PREVIEW); }

std::string Title(const char* menuTitle) {
  std::string t;
  for (const char* c = menuTitle; *c; ++c)
    if (*c != '&') t += *c;
  return t;
}

}  // namespace

std::vector<UINT> GuideCommands() {
  std::vector<UINT> out;
  auto add = [&out](const std::vector<UINT>& ids) {
    for (UINT id : Listed(ids))
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  for (const MenuLayout& m : MainMenus()) add(m.items);
  for (const BarLayout& b : MainBars())
    if (BarInGuide(b)) add(BarIds(b));
  return out;
}

std::string GuideCommandsHtml() {
  std::string html = "<h3>Menus</h3>\n<table border=\"0\" cellspacing=\"0\" width=\"100%\">\n"
                     "<tr><th width=\"16%\">Menu</th><th>Commands (keys in brackets)</th></tr>\n";
  for (const MenuLayout& m : MainMenus()) {
    std::string items;
    for (UINT id : Listed(m.items)) {
      if (!items.empty()) items += ", ";
      items += Escaped(CommandLabel(id));
      if (const std::string key = CommandKey(id); !key.empty()) items += " (<span class=\"key\">" + Escaped(key) + "</span>)";
    }
    if (m.title == std::string("&File")) items += ", the files opened last";
    html += "<tr><td><b>" + Escaped(Title(m.title)) + "</b></td><td>" + items + "</td></tr>\n";
  }
  html += "</table>\n<h3>Tool bars</h3>\n<table border=\"0\" cellspacing=\"0\" width=\"100%\">\n"
          "<tr><th width=\"16%\">Bar</th><th>Buttons</th></tr>\n";
  for (const BarLayout& b : MainBars()) {
    const std::vector<UINT> ids = Listed(BarIds(b));
    if (ids.empty() || !BarInGuide(b)) continue;
    std::string items;
    for (UINT id : ids) items += (items.empty() ? "" : ", ") + Escaped(CommandLabel(id));
    html += "<tr><td><b>" + Escaped(cant::LoadString(b.captionId)) + "</b></td><td>" + items + "</td></tr>\n";
  }
  html += "</table>\n";
  return html;
}

}  // namespace cant::shell
