/*
 * Holds the command texts and the layouts of menus and tool bars as constant tables, and derives
 * labels, keys and the command section of the HTML guide from them. Layouts name a command by its
 * id alone, and its text is looked up separately. The tables are static locals built at first use.
 * The song windows' menus copy entries of the main list by position, and the karaoke menus copy
 * from both. The guide functions flatten the layouts, drop what has no text or action, and write
 * the rest as HTML tables.
 */
#include "app/shell/CommandTable.h"

#include <algorithm>
#include <set>

#include "app/framework/CommandIds.h"
#include "base/StringTable.h"

namespace cant::shell {

namespace {

constexpr UINT kSelectScanner = 32868;
constexpr UINT kScoreHeader = 32888;
// The song windows' commands.
constexpr UINT kPasteSpecial = 22457;
constexpr UINT kDelete = 57632;
constexpr UINT kSelectAll = 57642;
constexpr UINT kSelectDialog = 22458;
constexpr UINT kVelocityDuration = 22465;
constexpr UINT kFileSettings = 22418;
constexpr UINT kSynchronize = 22400;
constexpr UINT kShowActualPlayback = 33216;
constexpr UINT kShowTrack0 = 32940;
// The text table and the "Snap to" sub-menu both write these ids as kSnapFirst plus 0 to 9, so a
// text belongs to an offset and not to a note length in order of size. For example kSnapFirst + 5,
// id 22406, is "Quarter" and follows "Eighth Triplet".
constexpr UINT kSnapFirst = 22401;  // to 22410, "Nothing" to "32nd Triplet"
// The karaoke window's.
constexpr UINT kKaraokeSizeFirst = 57394;  // to 57398, largest to smallest
// The karaoke ranges lie end to end: the sizes stop at 57398, the ball steps at 57401, and Show
// dashes is 57402. One more entry in a range would take the id of the next command.
constexpr UINT kBallFirst = 57399;         // to 57401, a quarter, an eighth, a sixteenth
constexpr UINT kShowDashes = 57402;
constexpr UINT kScrollLyrics = 57403;
constexpr UINT kScrollBall = 57404;
constexpr UINT kColourFirst = 57406;  // to 57408, background, current lyric, lyric text
// The score menu's.
constexpr UINT kPlayAsWritten = 32770;
constexpr UINT kGuitarChordLibrary = 149;
constexpr UINT kResetVelocity = 32991;
constexpr UINT kResetTempo = 32992;
// The tempo range starts right behind this one, at 33144. A fifth velocity step would therefore
// share its id with the first tempo step.
constexpr UINT kNormalizeVelocityFirst = 33140;  // to 33143, 20 % to 80 %
constexpr UINT kNormalizeTempoFirst = 33144;     // to 33147
constexpr UINT kApplyAutoSpacing = 63545;
constexpr UINT kApplyAutoBeaming = 63546;
constexpr UINT kTextStyles = 33212;
constexpr UINT kDocumentPreferences = 35024;
constexpr UINT kPercussionMap = 22446;
constexpr UINT kImageInformation = 32815;
constexpr UINT kAssociateImageFiles = 32814;
// What the score's pages show.
constexpr UINT kLyricsShown = 63543;
constexpr UINT kLyricsHidden = 63544;
constexpr UINT kMeasureNumbers = 63591;
constexpr UINT kChordNameAndFrets = 63592;
constexpr UINT kChordNameOnly = 63593;
constexpr UINT kChordNone = 63595;
constexpr UINT kActiveStaff = 32918;
constexpr UINT kGraphDisplayFirst = 32980;  // to 32983: invisible, visible, editable, line view
constexpr UINT kErrorMeasures = 32960;
// The playback options.
constexpr UINT kExternalTimer = 22450;
constexpr UINT kSynchroStart = 22451;
constexpr UINT kMetronome = 22453;
constexpr UINT kMetronomeSettings = 22474;
// The song's recording and drums, and the way back from a song window to its notation.
constexpr UINT kStepTimeRecord = 22459;
constexpr UINT kDefaultTempo = 32889;
constexpr UINT kCreateDrumPattern = 22466;
constexpr UINT kRuzView = 33224;
// Edits of the notation.
constexpr UINT kPasteReplace = 57639;
constexpr UINT kRestoreDefaultVoices = 32892;
constexpr UINT kAlignToBottom = 63594;
// How the notation colours its voices: black, each voice its colour, each instrument its colour.
constexpr UINT kVoiceColoursFirst = 115;  // to 117
// The score window's page-image pane beside the notation.
constexpr UINT kPaneHorizontal = 852;
constexpr UINT kPaneVertical = 853;
constexpr UINT kCloseOverlay = 865;
constexpr UINT kViewBoth = 33218;
constexpr UINT kViewRuzOnly = 33219;
constexpr UINT kViewTiffOnly = 33220;
// Tools that no palette shows: the percussion clef and the note-head shapes.
constexpr UINT kPercussionClef = 16553;
constexpr UINT kHeadKindFirst = 16568;  // to 16573
// The addresses of the web pages of the Help menu.
constexpr UINT kStrOnlineManual = 1178;
constexpr UINT kStrUpdatePage = 63042;
// The palettes, in the order their menu lists them.
constexpr UINT kPaletteNotes = ID_PALETTE_FIRST;
constexpr UINT kPaletteBarlines = ID_PALETTE_FIRST + 1;
constexpr UINT kPaletteClefs = ID_PALETTE_FIRST + 2;
constexpr UINT kPaletteArticulations = ID_PALETTE_FIRST + 3;
constexpr UINT kPaletteDynamics = ID_PALETTE_FIRST + 4;
constexpr UINT kPaletteTempo = ID_PALETTE_FIRST + 5;
constexpr UINT kPaletteTextAndTools = ID_PALETTE_FIRST + 6;

// Makes text fit to stand between HTML tags: "Barlines & Repeats" becomes "Barlines &amp;
// Repeats". Quotation marks stay as they are, so the result is not meant for attribute values. It
// goes byte by byte, which leaves UTF-8 text intact because the bytes of a multi-byte character
// never equal the three tested ones. Apply it once, and after LabelOf, which would take the new
// ampersands for shortcut marks.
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

// Both ends belong to the range. The slots stand in the File menu like commands, but Listed leaves
// them out and MenuRowHtml writes a phrase in their place.
bool IsRecentFileSlot(UINT id) { return id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST; }

}  // namespace

// Each text is a label, optionally followed by a tab and a key. In the label a single & marks the
// shortcut letter and && stands for a printed &. LabelOf and KeyOf depend on this form, and a
// command without an entry here gets an empty text and no place in the guide.
const std::map<UINT, const char*>& CommandTexts() {
  // A map holds each id once, so an id entered twice, even under two constant names, keeps one
  // text and loses the other without an error. The texts are literals, so the pointers stay valid
  // for the whole run.
  static const std::map<UINT, const char*> texts = {
      {ID_FILE_NEW, "&New\tCtrl+N"}, {ID_FILE_NEW_MIDI, "New &MIDI"}, {ID_FILE_OPEN, "&Open...\tCtrl+O"}, {ID_FILE_SAVE, "&Save\tCtrl+S"},
      {ID_FILE_SAVE_AS, "Save &As...\tCtrl+Shift+S"}, {ID_FILE_PRINT, "&Print...\tCtrl+P"}, {ID_APP_EXIT, "E&xit"}, {ID_APP_ABOUT, "&About Cantorelle..."},
      {ID_FILE_OPEN_ANY, "Open File"}, {ID_FILE_ACQUIRE, "Acquire"}, {32868, "&Select Scanner..."}, {ID_FILE_RECOGNIZE, "Recognize"},
      {ID_UNIFY_SIGNATURES, "Unify Signatures"}, {ID_SYSTEM_MANAGER, "System Manager\tCtrl+M"},
      {ID_SCORE_STRUCTURE, "Score Structure..."}, {ID_PAGE_SETUP, "Page Setup"}, {ID_PRINT_PREVIEW, "Print Preview"},
      {ID_MIDI_INPUT, "MIDI input"}, {ID_KARAOKE_VIEW, "Karaoke View"}, {ID_MIDI_VIEW, "MIDI View\tCtrl+I"},
      {ID_WINDOW_TILE_HORZ, "&Tile"}, {ID_WINDOW_CASCADE, "&Cascade"}, {ID_EDIT_CUT, "Cu&t\tCtrl+X"}, {ID_EDIT_COPY, "&Copy\tCtrl+C"},
      {ID_EDIT_PASTE, "&Paste\tCtrl+V"}, {ID_EDIT_UNDO, "&Undo\tCtrl+Z"}, {ID_EDIT_REDO, "&Redo\tCtrl+Y"}, {ID_ZOOM, "Zoom"},
      {ID_HAND, "Hand"}, {ID_RESET_TOOLS_AND_PALETTES, "Reset &Tools and Palettes\tF1"},
      {ID_PREV_PAGE, "&Previous Page"}, {ID_NEXT_PAGE, "&Next Page"}, {ID_PLAYBACK_CONSOLE, "Playback Console\tCtrl+9"},
      {285, "Set Zoom Normal"}, {286, "Set Zoom 50%"}, {287, "Set Zoom 25%"}, {288, "Show/Hide Scan View window"},
      {ID_VST_EDITOR, "Open VST plugin editor"}, {ID_SAVE_OPEN_MUSICXML, "Save and Open MusicXML file"},
      {ID_RETURN_TO_MAIN_VIEW, "Main View"}, {ID_PROPERTIES, "Properties"}, {ID_SELECT, "Select"},
      {ID_INSERT, "Insert"}, {ID_DELETE_BY_GROUP, "Delete by Group"}, {ID_VOICE_VISIBILITY, "Voice Visibility"},
      {ID_VOICE_COLOR, "Voice Color"}, {ID_TRANSPOSE, "&Transpose\tCtrl+T"}, {ID_AUTO_SPACING, "Auto-Spacing"},
      {ID_AUTO_BEAMING, "Auto-Beaming"}, {ID_TOOL_TEXT, "Text"}, {ID_TOOL_LYRIC, "Lyric"},
      {ID_TOOL_GUITAR_CHORD, "Guitar chord"}, {ID_HIDDEN_SYMBOLS, "Hidden Symbols"},
      {ID_PROGRAM_CHANGE, "Pro&gram Change..."}, {ID_AUTO_DRUM_TRACK, "Automatic Drum Track"},
      {ID_VELOCITY, "Velocity"}, {ID_TEMPO, "Tempo"}, {ID_IMAGE_CROP, "Crop"}, {ID_IMAGE_DESKEW, "Deskew"},
      {ID_IMAGE_SELECTION, "Selection"}, {ID_IMAGE_INVERT, "Invert"}, {ID_IMAGE_DELETE_PAGE, "Delete Page"},
      {ID_IMAGE_BRUSH, "Brush"}, {ID_IMAGE_LINE, "Line"}, {ID_IMAGE_LINE_WIDTH, "Line Width"},
      {ID_IMAGE_BW_TOGGLE, "Black / White Toggle"}, {ID_IMAGE_ROTATE_LEFT, "Rotate Left"},
      {ID_IMAGE_ROTATE_RIGHT, "Rotate Right"}, {ID_IMAGE_CONVERT_BW, "Convert To B/W"},
      {ID_MIDI_OVERVIEW, "Overview"}, {ID_MIDI_PIANO_ROLL, "Piano Roll"}, {ID_MIDI_EVENT_LIST, "Event List"},
      {ID_MIDI_SHUTTLE, "S&huttle on"}, {ID_MIDI_RECORD, "Re&cord"}, {ID_MIDI_RECORD_NEW_TRACK, "Record New Track"},
      {ID_MIDI_VIRTUAL_DRUM_KIT, "&Virtual Drum Kit"}, {ID_MIDI_DELETE_TRACK, "Delete &Track"},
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
      {ID_HELP_ONLINE, "Interactive Manual &Online..."}, {ID_HELP_CHECK_UPDATES, "Check for &Updates..."},
      {ID_PROGRAM_PREFERENCES, "Program &Preferences..."}, {ID_CONVERT_MIDI_TO_RUZ, "Convert MIDI to &RUZ..."},
      {ID_SWING, "S&wing"}, {ID_RANDOMIZER, "Ra&ndomizer"},
      {32816, "&Instrument Templates...\tCtrl+F"},
      {kScoreHeader, "Score &Header..."}, {ID_HELP_MANUAL, "Using Cantorelle Q5"},
      {ID_HELP_DOWNLOAD_MANUAL, "Download \"Using Cantorelle Q5\""},
      // The song windows' commands.
      {kPasteSpecial, "Paste &Special..."}, {kDelete, "&Delete\tDel"}, {kSelectAll, "Select &All\tCtrl+A"},
      {kSelectDialog, "S&elect..."}, {kVelocityDuration, "&Velocity/Duration..."},
      {kFileSettings, "&File Settings..."}, {kSynchronize, "Sync&hronize"},
      {kShowActualPlayback, "Show Actual Playback"}, {kShowTrack0, "Show &Track 0"},
      {kSnapFirst, "Nothing"}, {kSnapFirst + 1, "Whole"}, {kSnapFirst + 2, "Half"}, {kSnapFirst + 3, "Eighth"},
      {kSnapFirst + 4, "Eighth Triplet"}, {kSnapFirst + 5, "Quarter"}, {kSnapFirst + 6, "Sixteenth"},
      {kSnapFirst + 7, "Sixteenth Triplet"}, {kSnapFirst + 8, "32nd"}, {kSnapFirst + 9, "32nd Triplet"},
      // The karaoke window's.
      {kKaraokeSizeFirst, "Lar&gest"}, {kKaraokeSizeFirst + 1, "&Larger"}, {kKaraokeSizeFirst + 2, "&Medium"},
      {kKaraokeSizeFirst + 3, "&Smaller"}, {kKaraokeSizeFirst + 4, "Sm&allest"}, {kBallFirst, "Quarter"},
      {kBallFirst + 1, "Eighth"}, {kBallFirst + 2, "Sixteenth"}, {kShowDashes, "Show &dashes"},
      {kScrollLyrics, "&Lyrics"}, {kScrollBall, "&Ball"}, {kColourFirst, "&Background..."},
      {kColourFirst + 1, "&Current lyric..."}, {kColourFirst + 2, "&Lyric text..."},
      // The score menu's.
      {kPlayAsWritten, "Play as written"}, {ID_SET_PLAY_RANGE, "Set Play &Range..."},
      {kGuitarChordLibrary, "&Guitar Chord Library..."}, {kResetVelocity, "&Reset Velocity"},
      {kResetTempo, "R&eset Tempo"}, {kNormalizeVelocityFirst, "&20%"}, {kNormalizeVelocityFirst + 1, "&40%"},
      {kNormalizeVelocityFirst + 2, "&60%"}, {kNormalizeVelocityFirst + 3, "&80%"}, {kNormalizeTempoFirst, "&20%"},
      {kNormalizeTempoFirst + 1, "&40%"}, {kNormalizeTempoFirst + 2, "&60%"}, {kNormalizeTempoFirst + 3, "&80%"},
      {kApplyAutoSpacing, "Apply auto spacing"}, {kApplyAutoBeaming, "Apply auto beaming"},
      {kTextStyles, "Text Styles..."}, {kDocumentPreferences, "Document Preferences..."},
      {kPercussionMap, "Percussion Map..."}, {kImageInformation, "Image &Information..."},
      {kAssociateImageFiles, "Associate Image Files..."}, {kLyricsShown, "Show"},
      {kLyricsHidden, "Don't show or print"}, {kMeasureNumbers, "Measure Numbers"},
      {kChordNameAndFrets, "Show chord name and frets"}, {kChordNameOnly, "Show chord name only"},
      {kChordNone, "None"}, {kActiveStaff, "Active Staff"}, {kErrorMeasures, "Error Measures"},
      {kGraphDisplayFirst, "Graphical Controllers invisible"}, {kGraphDisplayFirst + 1, "Graphical Controllers visible"},
      {kGraphDisplayFirst + 2, "Graphical Controllers editable"},
      {kGraphDisplayFirst + 3, "Graphical Controllers in Line View"},
      // The playback options.
      {kMetronome, "&Metronome"}, {kMetronomeSettings, "&Mertonome Settings..."},
      {kExternalTimer, "E&xternal timer"}, {kSynchroStart, "S&ynchro start"},
      {ID_PLAY_PAUSE, "&Play-Pause"}, {ID_STOP, "&Stop"},
      // Recording, drums and the notation of a song.
      {kStepTimeRecord, "Step &Time Record"}, {kDefaultTempo, "Default &Tempo..."},
      {kCreateDrumPattern, "Create &Automatic Drum Track Pattern"}, {kRuzView, "RUZ View"},
      // Edits of the notation.
      {kPasteReplace, "Paste Re&place"}, {kRestoreDefaultVoices, "Restore Default V&oices"},
      {kAlignToBottom, "Align to bottom"},
      {kVoiceColoursFirst, "&Black Voices"}, {kVoiceColoursFirst + 1, "&Voice Colors"},
      {kVoiceColoursFirst + 2, "&Instrument Colors"},
      // The page-image pane.
      {kViewBoth, "View TIFF and RUZ"}, {kViewTiffOnly, "View TIFF only"}, {kViewRuzOnly, "View RUZ only"},
      {kPaneHorizontal, "Horizontal"}, {kPaneVertical, "Vertical"}, {kCloseOverlay, "Close Overlay"},
      // The tools no palette shows.
      {kPercussionClef, "Percussion Clef"}, {kHeadKindFirst, "&Normal Head"}, {kHeadKindFirst + 1, "&Cross Head"},
      {kHeadKindFirst + 2, "&Diamond Head"}, {kHeadKindFirst + 3, "&Triangle Head"},
      {kHeadKindFirst + 4, "&Hollow Diamond Head"}, {kHeadKindFirst + 5, "Hollow T&riangle Head"},
      // The palettes.
      {kPaletteNotes, "&Notes\tF2"}, {kPaletteArticulations, "&Articulations\tF3"},
      {kPaletteClefs, "&Clefs and signatures\tF4"}, {kPaletteBarlines, "&Barlines && Repeats\tF5"},
      {kPaletteTempo, "&Tempo\tF6"}, {kPaletteTextAndTools, "Text and Too&ls\tF7"},
      {kPaletteDynamics, "&Dynamics\tF8"},
  };
  return texts;
}

namespace {

// What the song windows' menus show of the commands the main bars share with them: their
// Zoom has a key, which other windows leave to their own tools.
const std::map<UINT, const char*>& MidiMenuTexts() {
  // An entry here replaces the whole text from CommandTexts, label and key together, for the song
  // windows alone. Zoom is "Zoom" without a key elsewhere and has Ctrl+Q here.
  static const std::map<UINT, const char*> texts = {{ID_ZOOM, "&Zoom\tCtrl+Q"}};
  return texts;
}

// Turns a menu text into plain words by cutting it at the tab and resolving the ampersands.
// "&Barlines && Repeats\tF5" gives "Barlines & Repeats".
std::string LabelOf(const std::string& full) {
  // Without a tab, find returns npos and substr takes the whole text.
  const std::string text = full.substr(0, full.find('\t'));
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the mark and lets the next line copy the character behind it, whatever it is. That is
    // why the second & of a pair survives. The length test keeps an & at the very end as a plain
    // character and stops the index from running past the text.
    if (text[i] == '&' && i + 1 < text.size()) ++i;  // "&&" stands for one "&"
    out += text[i];
  }
  return out;
}

// Returns what follows the first tab, "F5" for "&Barlines && Repeats\tF5", or an empty string when
// the command has no key.
std::string KeyOf(const std::string& full) {
  const size_t tab = full.find('\t');
  return tab == std::string::npos ? std::string() : full.substr(tab + 1);
}

}  // namespace

// The text of the window kind wins over the common one, and only kMidiMenus has such texts; the
// karaoke windows use the common table. An id in neither table gives an empty string, which
// callers cannot tell from an empty text.
std::string CommandTextIn(MenuKind kind, UINT id) {
  if (kind == kMidiMenus)
    if (auto it = MidiMenuTexts().find(id); it != MidiMenuTexts().end()) return it->second;
  auto it = CommandTexts().find(id);
  return it == CommandTexts().end() ? std::string() : std::string(it->second);
}

// Names the commands whose text depends on the window kind, in ascending order of id because the
// map is sorted. If another kind gets a text table of its own, both this function and
// CommandTextIn have to consult it.
std::vector<UINT> KindTextCommands() {
  std::vector<UINT> ids;
  for (const auto& [id, text] : MidiMenuTexts()) ids.push_back(id);
  return ids;
}

// Uses the main menus' text, whatever window is active. For ID_FILE_SAVE_AS it gives "Save As...",
// without the mark and the key.
std::string CommandLabel(UINT id) { return LabelOf(CommandTextIn(kMainMenus, id)); }

// Like CommandLabel this reads the main menus' text, so Zoom has no key here although the song
// windows show Ctrl+Q for it.
std::string CommandKey(UINT id) { return KeyOf(CommandTextIn(kMainMenus, id)); }

// Two layouts are equal when everything in them is, down through the sub-menus, whose comparison
// calls this operator again. The title is a plain pointer, so it is wrapped in a string_view to
// compare the characters and not the addresses. The guide relies on this to find menus that
// another window kind shares with the main one.
bool MenuLayout::operator==(const MenuLayout& other) const {
  return std::string_view(title) == other.title && items == other.items && submenus == other.submenus &&
         oneChoice == other.oneChoice;
}

// Flattens a menu into its commands in the order they are read, with a sub-menu's commands at the
// place where the sub-menu hangs. In the main MIDI menu the six playback commands thus come
// between Step Time Record and Swing. Repeated commands stay repeated; Listed removes them later.
std::vector<UINT> MenuCommands(const MenuLayout& menu) {
  std::vector<UINT> out;
  for (UINT id : menu.items) {
    // Values from kSubmenuItem upward are not commands but indices into submenus: kSubmenuItem + 2
    // means submenus[2]. Command ids used in a menu must therefore stay below kSubmenuItem.
    if (id >= kSubmenuItem) {
      // A marker without a matching sub-menu adds nothing instead of reading past the vector.
      if (id - kSubmenuItem < menu.submenus.size())
        for (UINT sub : MenuCommands(menu.submenus[id - kSubmenuItem])) out.push_back(sub);
    } else if (id != 0) {
      out.push_back(id);
    }
  }
  return out;
}

namespace {

// What acts on the score as a whole rather than on a selection: its playing, its velocities and
// tempi, its automatic layout, its styles and preferences, the page images behind it, and what
// its pages show.
MenuLayout ScoreMenu() {
  // The markers in the item list count the sub-menus below from 0 and need not appear in that
  // order. Graphical Controllers is the fifth, so kSubmenuItem + 4 places it right behind Default
  // Tempo, ahead of Lyrics (+ 2) and Chord Symbols (+ 3). Inserting a sub-menu anywhere but at the
  // end shifts the markers of those behind it.
  return {"&Score",
          {kPlayAsWritten, ID_SET_PLAY_RANGE, 0, kSubmenuItem, kResetVelocity, kSubmenuItem + 1, kResetTempo,
           kDefaultTempo, kSubmenuItem + 4, 0, kApplyAutoSpacing, kApplyAutoBeaming, 0, kGuitarChordLibrary,
           kTextStyles, kPercussionMap, kDocumentPreferences, kRestoreDefaultVoices, 0, kImageInformation,
           kAssociateImageFiles, 0, kSubmenuItem + 2, kSubmenuItem + 3, kMeasureNumbers, kActiveStaff,
           kErrorMeasures},
          {{"Normalize &Velocity",
            {kNormalizeVelocityFirst, kNormalizeVelocityFirst + 1, kNormalizeVelocityFirst + 2,
             kNormalizeVelocityFirst + 3}},
           {"Normalize &Tempo",
            {kNormalizeTempoFirst, kNormalizeTempoFirst + 1, kNormalizeTempoFirst + 2, kNormalizeTempoFirst + 3}},
           {"&Lyrics", {kLyricsShown, kLyricsHidden}, {}, true},
           {"C&hord Symbols", {kChordNameAndFrets, kChordNameOnly, kChordNone, 0, kAlignToBottom}, {}, true},
           {"&Graphical Controllers",
            {kGraphDisplayFirst, kGraphDisplayFirst + 1, kGraphDisplayFirst + 2, kGraphDisplayFirst + 3},
            {},
            true}}};
}

// Each palette shown or hidden, all of them at once, and their places reset; a palette's own
// pop-up menu offers the same with Reset Tools and Palettes, which the View menu shows just
// above this one.
MenuLayout PalettesMenu() {
  // The entries follow their keys, F2 for Notes to F8 for Dynamics, and not the ids, whose offsets
  // from ID_PALETTE_FIRST run 0, 3, 2, 1, 5, 6, 4 in this order.
  return {"&Palettes",
          {kPaletteNotes, kPaletteArticulations, kPaletteClefs, kPaletteBarlines, kPaletteTempo, kPaletteTextAndTools,
           kPaletteDynamics, 0, ID_PALETTES_SHOW_ALL, ID_PALETTES_HIDE_ALL, ID_WINDOW_RESET, ID_PALETTE_RECYCLE}};
}

// The options of playing and recording: the metronome and how a run starts.
MenuLayout PlaybackMenu() {
  // Built once for the main MIDI menu and once for the song windows'. The karaoke window gets it
  // by copying the latter, so a change here reaches all three.
  return {"&Playback", {ID_PLAY_PAUSE, ID_STOP, 0, kMetronome, kMetronomeSettings, 0, kExternalTimer, kSynchroStart}};
}

// The score window's arrangement of the page image beside the notation: how much of each
// shows, and whether the image lies above or to the right.
MenuLayout PageImageMenu() {
  // The empty braces say that there are no sub-menus. They are needed because the members are
  // filled in order and oneChoice comes after submenus.
  return {"Page &Image",
          {kViewBoth, kViewTiffOnly, kViewRuzOnly, 0, kPaneHorizontal, kPaneVertical, 0, kCloseOverlay},
          {},
          true};
}

MenuLayout VoiceColoursMenu() {
  return {"Voice &Colors", {kVoiceColoursFirst, kVoiceColoursFirst + 1, kVoiceColoursFirst + 2}, {}, true};
}

// The tools that have no palette button: the percussion clef and the shapes of new note heads.
MenuLayout MoreToolsMenu() {
  return {"More &Tools",
          {kPercussionClef, 0, kHeadKindFirst, kHeadKindFirst + 1, kHeadKindFirst + 2, kHeadKindFirst + 3,
           kHeadKindFirst + 4, kHeadKindFirst + 5}};
}

// The position of each menu matters: the other two lists copy File, Window and Help as entries 0,
// 5 and 6. A menu inserted before Help would make those indices pick the wrong one, so they have
// to change together. In the item lists 0 separates groups and names no command.
const std::vector<MenuLayout>& MainMenuList() {
  static const std::vector<MenuLayout> menus = {
      {"&File", {ID_FILE_NEW, ID_FILE_NEW_MIDI, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, 0, ID_PRINT_PREVIEW,
                 ID_FILE_PRINT, 0, ID_FILE_ACQUIRE, kSelectScanner, ID_FILE_RECOGNIZE, 0, ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 1, ID_FILE_MRU_FILE1 + 2,
                 ID_FILE_MRU_FILE1 + 3, 0, ID_APP_EXIT}},
      {"&Edit", {ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, kPasteReplace, 0,
                 kScoreHeader, 0, ID_PROGRAM_PREFERENCES}},
      {"&View", {ID_VIEW_MAIN_TOOLBAR, ID_VIEW_NAVIGATOR, ID_VIEW_SCORE_TOOLBAR, ID_VIEW_IMAGE_TOOLBAR,
                 ID_VIEW_MIDI_TOOLBAR, ID_VIEW_MINI_CONSOLE, ID_VIEW_PRINT_PREVIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0,
                 ID_RESET_TOOLS_AND_PALETTES, kSubmenuItem, kSubmenuItem + 1, 0, ID_SHOW_TASK_WINDOW, 0,
                 kSubmenuItem + 2, kSubmenuItem + 3, 0, 288, 285, 286, 287},
       {PalettesMenu(), MoreToolsMenu(), PageImageMenu(), VoiceColoursMenu()}},
      ScoreMenu(),
      {"&MIDI", {ID_INSTRUMENT_SETTINGS, ID_MIDI_DEVICES, ID_MIDI_THRU, ID_VST_SETUP, ID_VST_EDITOR, ID_MIDI_PANIC,
                 ID_JUKEBOX, ID_VIRTUAL_DRUM_KIT_DEF, kCreateDrumPattern, 0, kStepTimeRecord, 0, kSubmenuItem, 0,
                 ID_SWING, ID_RANDOMIZER, 0, ID_CONVERT_MIDI_TO_RUZ, 0, 32816},
       {PlaybackMenu()}},
      {"&Window", {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_RESET}},
      {"&Help", {ID_HELP_QUICK_REFERENCE, ID_HELP_MANUAL, ID_HELP_DOWNLOAD_MANUAL, ID_HELP_ONLINE, 0,
                 ID_HELP_CHECK_UPDATES, 0, ID_APP_ABOUT}},
  };
  return menus;
}

// Score is missing here and Options stands in its place, which keeps seven menus and the same
// positions as in the main list. Edit, View and MIDI are written out anew because their commands
// differ, while the copied menus stay equal to the main ones and so are not repeated in the guide.
const std::vector<MenuLayout>& MidiMenuList() {
  // The main list has to exist before its entries can be copied. Fetching it here builds it if
  // nobody has asked for it yet. The dependency runs one way, from karaoke to song to main; a call
  // back would re-enter a static that is still being built.
  const std::vector<MenuLayout>& main = MainMenuList();
  static const std::vector<MenuLayout> menus = {
      main[0],
      {"&Edit", {ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, kPasteSpecial, kDelete, 0,
                 kSelectAll, kSelectDialog, 0, kVelocityDuration, ID_PROGRAM_CHANGE, 0, ID_MIDI_DELETE_TRACK,
                 kFileSettings, 0, ID_PROGRAM_PREFERENCES}},
      {"&View", {ID_VIEW_MAIN_TOOLBAR, ID_VIEW_NAVIGATOR, ID_VIEW_SCORE_TOOLBAR, ID_VIEW_IMAGE_TOOLBAR,
                 ID_VIEW_MIDI_TOOLBAR, ID_VIEW_MINI_CONSOLE, ID_VIEW_STATUS_BAR, 0,
                 ID_RESET_TOOLS_AND_PALETTES, kSubmenuItem, 0, ID_SHOW_TASK_WINDOW, 0, kRuzView, 0, ID_PREV_PAGE,
                 ID_NEXT_PAGE},
       {PalettesMenu()}},
      {"&Options",
       {kSubmenuItem, 0, kSynchronize, kShowActualPlayback, kShowTrack0, 0, ID_ZOOM, ID_MIDI_SHUTTLE},
       {{"Snap to", {kSnapFirst, kSnapFirst + 1, kSnapFirst + 2, kSnapFirst + 3, kSnapFirst + 4, kSnapFirst + 5,
                     kSnapFirst + 6, kSnapFirst + 7, kSnapFirst + 8, kSnapFirst + 9}}}},
      {"&MIDI", {ID_INSTRUMENT_SETTINGS, ID_MIDI_DEVICES, ID_MIDI_THRU, ID_VST_SETUP, ID_VST_EDITOR, ID_MIDI_PANIC,
                 ID_JUKEBOX, ID_VIRTUAL_DRUM_KIT_DEF, kCreateDrumPattern, 0, ID_MIDI_RECORD, kStepTimeRecord,
                 ID_MIDI_VIRTUAL_DRUM_KIT, 0, kSubmenuItem, 0,
                 ID_SWING, ID_RANDOMIZER, 0, ID_CONVERT_MIDI_TO_RUZ, 0, 32816},
       {PlaybackMenu()}},
      main[5],
      main[6],
  };
  return menus;
}

// Takes the MIDI menu and the "Snap to" sub-menu from the song windows' list and File, Window and
// Help from the main one. The index 3 in midi[3].submenus[0] is the Options menu of MidiMenuList,
// and "Snap to" must remain its first sub-menu. Here it becomes the fifth, reached by kSubmenuItem
// + 4 behind Text Size, Ball Frequency, Scroll and Colors.
const std::vector<MenuLayout>& KaraokeMenuList() {
  const std::vector<MenuLayout>& main = MainMenuList();
  const std::vector<MenuLayout>& midi = MidiMenuList();
  static const std::vector<MenuLayout> menus = {
      main[0],
      {"&Edit", {kSelectDialog, 0, ID_PROGRAM_PREFERENCES}},
      {"&View", {ID_VIEW_MAIN_TOOLBAR, ID_VIEW_NAVIGATOR, ID_VIEW_SCORE_TOOLBAR, ID_VIEW_IMAGE_TOOLBAR,
                 ID_VIEW_MIDI_TOOLBAR, ID_VIEW_MINI_CONSOLE, ID_VIEW_STATUS_BAR, 0,
                 ID_RESET_TOOLS_AND_PALETTES, kSubmenuItem, 0, ID_SHOW_TASK_WINDOW, 0, kRuzView},
       {PalettesMenu()}},
      {"&Options",
       {kSubmenuItem, kSubmenuItem + 1, kSubmenuItem + 2, kShowDashes, 0, kSubmenuItem + 3, 0, kSubmenuItem + 4, 0,
        kSynchronize, kShowActualPlayback},
       {{"Text &Size",
         {kKaraokeSizeFirst, kKaraokeSizeFirst + 1, kKaraokeSizeFirst + 2, kKaraokeSizeFirst + 3, kKaraokeSizeFirst + 4},
         {},
         true},
        {"Ball &Frequency", {kBallFirst, kBallFirst + 1, kBallFirst + 2}, {}, true},
        {"S&croll", {kScrollLyrics, kScrollBall}, {}, true},
        {"Co&lors", {kColourFirst, kColourFirst + 1, kColourFirst + 2}},
        midi[3].submenus[0]}},
      midi[4],
      main[5],
      main[6],
  };
  return menus;
}

}  // namespace

// Returns the same object as MenusOf(kMainMenus), so iterators from separate calls belong to one
// vector. GuideCommandsHtml depends on that when it searches with begin and end from different
// calls.
const std::vector<MenuLayout>& MainMenus() { return MainMenuList(); }

// Any kind without a case of its own gets the main menus. A new kind therefore needs a case here
// and in MenuKindName, or it silently shows the main set under the main name.
const std::vector<MenuLayout>& MenusOf(MenuKind kind) {
  switch (kind) {
    case kMidiMenus:
      return MidiMenuList();
    case kKaraokeMenus:
      return KaraokeMenuList();
    default:
      return MainMenuList();
  }
}

// The words complete the guide's heading "Menus of the ...", so they are plural or singular as the
// sentence needs and carry no article.
const char* MenuKindName(MenuKind kind) {
  switch (kind) {
    case kMidiMenus:
      return "song windows (overview, piano roll, event list)";
    case kKaraokeMenus:
      return "karaoke window";
    default:
      return "score and page image windows";
  }
}

// Each entry gives the bar's id, the string-table id of its caption, and the buttons in order. The
// caption is loaded when the guide is written, not when this table is built. A command may stand
// on several bars, as New, Acquire and Hand do.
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

// Tells which commands the guide must not offer. Most ids are decided by the fixed set, but the
// two Help commands depend on the string table and are looked up again at each call: with an empty
// address they count as inert, with any text as working.
bool IsCommandWithoutAction(UINT id) {
  static const std::set<UINT> inert = {
      // A tool-bar button whose action nothing defines, and an id of a range without a meaning.
      ID_SAVE_OPEN_MUSICXML,
      // The last id of the zoom views' range, which no size or fit stands for.
      40286,
  };
  // The web pages of the Help menu, when the program knows no address for them.
  if (id == ID_HELP_ONLINE || id == ID_HELP_CHECK_UPDATES)
    return cant::LoadStringView(id == ID_HELP_ONLINE ? kStrOnlineManual : kStrUpdatePage).empty();
  return inert.count(id) != 0;
}

namespace {

// The commands of a menu or bar that the guide names, each once.
std::vector<UINT> Listed(const std::vector<UINT>& ids) {
  std::vector<UINT> out;
  // An id passes when it is a real command, has an action and a text, and has not been taken
  // before. The first occurrence fixes its place. The search through the result is linear, which
  // suits lists as short as a menu or a bar.
  for (UINT id : ids)
    if (id != 0 && !IsRecentFileSlot(id) && !IsCommandWithoutAction(id) && CommandTexts().count(id) &&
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
bool BarInGuide(const BarLayout& bar) { return bar.barId != 507 || !IsCommandWithoutAction(ID_PRINT_PREVIEW); }

// Drops every &, so "&File" becomes "File". Unlike LabelOf it has no rule for a doubled &, which
// would vanish as a whole, and it does not look for a tab; the menu titles above contain neither.
std::string Title(const char* menuTitle) {
  std::string t;
  for (const char* c = menuTitle; *c; ++c)
    if (*c != '&') t += *c;
  return t;
}

}  // namespace

namespace {

// A menu's entries for the guide: each command's label with its key, a sub-menu as its title
// and its entries in brackets.
std::string MenuItemsHtml(MenuKind kind, const MenuLayout& menu) {
  std::string items;
  // Covers the commands of the sub-menus too, but the loop below visits only the menu's direct
  // entries. Those in a sub-menu are written by the recursive call, with a list of their own.
  const std::vector<UINT> listed = Listed(MenuCommands(menu));
  for (UINT id : menu.items) {
    std::string entry;
    if (id >= kSubmenuItem && id - kSubmenuItem < menu.submenus.size()) {
      const MenuLayout& sub = menu.submenus[id - kSubmenuItem];
      // The kind is passed down so that texts inside a sub-menu also follow the window. A sub-menu
      // with nothing left to list gives an empty string and disappears, title included, instead of
      // leaving empty brackets.
      const std::string inner = MenuItemsHtml(kind, sub);
      if (!inner.empty()) entry = Escaped(Title(sub.title)) + " (" + inner + ")";
    } else if (std::find(listed.begin(), listed.end(), id) != listed.end()) {
      // Label and key are both cut from this one text and escaped separately, after LabelOf has
      // resolved the ampersands. In the song windows' Options menu Zoom is written with Ctrl+Q;
      // with CommandLabel and CommandKey the key would be lost.
      const std::string text = CommandTextIn(kind, id);
      entry = Escaped(LabelOf(text));
      if (const std::string key = KeyOf(text); !key.empty()) entry += " (<span class=\"key\">" + Escaped(key) + "</span>)";
    }
    // Reached for separators, recent-file slots and commands that Listed rejected. Leaving before
    // the comma is added keeps the list free of gaps.
    if (entry.empty()) continue;
    if (!items.empty()) items += ", ";
    items += entry;
  }
  return items;
}

// Makes one table row, with the title in the first cell and the entries in the second. The entries
// arrive already escaped and with their own tags, so they must not be escaped again.
std::string MenuRowHtml(MenuKind kind, const MenuLayout& m) {
  std::string items = MenuItemsHtml(kind, m);
  // Comparing with a std::string compares the characters; two char pointers would compare
  // addresses. The addition starts with a comma because it continues the entries of the File menu.
  if (m.title == std::string("&File")) items += ", the files opened last";
  return "<tr><td><b>" + Escaped(Title(m.title)) + "</b></td><td>" + items + "</td></tr>\n";
}

}  // namespace

// Gathers the commands the guide names over all window kinds and bars, each once, at the place of
// its first appearance. Menus come before bars: Open, for instance, takes its place from the File
// menu and is skipped in the other menu lists and on the bar.
std::vector<UINT> GuideCommands() {
  std::vector<UINT> out;
  auto add = [&out](const std::vector<UINT>& ids) {
    // Listed removes repeats only within one menu or bar, so the search in out is still needed for
    // those between them.
    for (UINT id : Listed(ids))
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  // Counts the kinds from 0, which requires that their values run without gaps up to
  // kMenuKindCount.
  for (int k = 0; k < kMenuKindCount; ++k)
    for (const MenuLayout& m : MenusOf(static_cast<MenuKind>(k))) add(MenuCommands(m));
  for (const BarLayout& b : MainBars())
    if (BarInGuide(b)) add(BarIds(b));
  return out;
}

// Writes three parts in turn: the main menus in full, a table for each of the two other window
// kinds, and the tool bars. It uses the same filter as GuideCommands, so a command left out there
// does not appear here either.
std::string GuideCommandsHtml() {
  std::string html = "<h3>Menus</h3>\n<table border=\"0\" cellspacing=\"0\" width=\"100%\">\n"
                     "<tr><th width=\"16%\">Menu</th><th>Commands (keys in brackets)</th></tr>\n";
  for (const MenuLayout& m : MainMenus()) html += MenuRowHtml(kMainMenus, m);
  html += "</table>\n";
  // The other windows' menus, where they differ from the main ones.
  for (MenuKind kind : {kMidiMenus, kKaraokeMenus}) {
    html += "<h3>Menus of the " + Escaped(MenuKindName(kind)) + "</h3>\n"
            "<table border=\"0\" cellspacing=\"0\" width=\"100%\">\n"
            "<tr><th width=\"16%\">Menu</th><th>Commands (keys in brackets)</th></tr>\n";
    // Only menus equal to none of the main ones get a row. File, Window and Help are copies and
    // drop out, which leaves Edit, View, Options and MIDI for both kinds. The karaoke table
    // repeats the song windows' MIDI row, because the comparison is with the main menus alone.
    for (const MenuLayout& m : MenusOf(kind))
      if (std::find(MainMenus().begin(), MainMenus().end(), m) == MainMenus().end()) html += MenuRowHtml(kind, m);
    html += "</table>\n";
  }
  html += "<h3>Tool bars</h3>\n<table border=\"0\" cellspacing=\"0\" width=\"100%\">\n"
          "<tr><th width=\"16%\">Bar</th><th>Buttons</th></tr>\n";
  for (const BarLayout& b : MainBars()) {
    // The ids are filtered before the test for an empty list, so a bar whose buttons are all
    // without text or action gets no row.
    const std::vector<UINT> ids = Listed(BarIds(b));
    if (ids.empty() || !BarInGuide(b)) continue;
    std::string items;
    // Buttons are named by label alone, without keys, and always with the main menus' wording,
    // since a bar belongs to no menu kind.
    for (UINT id : ids) items += (items.empty() ? "" : ", ") + Escaped(CommandLabel(id));
    html += "<tr><td><b>" + Escaped(cant::LoadString(b.captionId)) + "</b></td><td>" + items + "</td></tr>\n";
  }
  html += "</table>\n";
  return html;
}

}  // namespace cant::shell
