// Every command of the menus and tool bars, chosen in each kind of window the program has (none,
// a score, a page image): a command that is enabled must do something the user can tell:
// change what the window shows, open a window, a dialog or a message box, or hand a file to
// the desktop. A command that cannot act yet is disabled.
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/ProgressDialog.h"
#include "app/framework/CommandIds.h"
#include "app/shell/CommandTable.h"
#include "app/shell/HelpCommands.h"
#include "app/shell/guide/Guide.h"
#include "base/PropertiesOwner.h"
#include "ui/newdoc/ScoreDialogCommands.h"
#include "image/PdfDialogs.h"
#include "image/doc/ImageDoc.h"
#include "image/doc/ImageDocTestUtil.h"
#include "image/doc/ImageFrame.h"
#include "image/scan/ui/ScanDialogs.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "score/model/DurationChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MidiScoreCommand.h"
#include "midieditor/console/MidiConsole.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "midieditor/dialogs/DeviceDialogs.h"
#include "midieditor/dialogs/DrumKitDialog.h"
#include "midieditor/dialogs/TrackDialogs.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/record/RecordingServices.h"
#include "midieditor/frames/MidiNewView.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midieditor/eventlist/MidiEventListView.h"
#include "midieditor/views/MidiKaraokeView.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/vst/NativeSoundsPlayer.h"
#include "playback/vst/ui/VstWindows.h"
#include "shell/CommandWalk.h"
#include "shell/ShellFixture.h"
#include "support/scanner/FakeSaneDevice.h"
#include "tools/instruments/ui/InstrumentCommands.h"
#include "tools/properties/EngineDialogs.h"
#include "view/commands/PropertyDialogs.h"
#include "tools/ui/ToolCommands.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "midi/model/Midi.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/RuzFrame.h"
#include "ui/newdoc/NewEmfDialog.h"
#include "ui/newdoc/TaskDialog.h"
#include "ui/newdoc/UndoRedoList.h"
#include "view/RecognizeCommand.h"
#include "view/palettes/PaletteHost.h"
#include "view/palettes/PaletteBars.h"
#include "view/palettes/PaletteManager.h"
#include "view/edit/EditKeys.h"
#include "app/shell/KVStatusBar.h"
#include "app/shell/ShellWindows.h"
#include "ui/newdoc/TaskDlgModel.h"

namespace cant::test {
namespace {

namespace fs = std::filesystem;

class CommandWalkTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The program's own classes and services, as the program's start installs them.
    InstallUndoOperations();
    InstallProgressWindows();
    InstallPdfConvertDialogs();
    RegisterImageDocTemplate();
    RegisterScoreDocTemplates();
    cant::midieditor::InstallMidiViewServices();
    cant::midieditor::InstallRecordingServices();
    InstallPlaybackServices();
    // File New's dialog, the task window and the tool palettes with the mini console.
    InstallNewDocumentDialog();
    InstallTaskWindow();
    // The lists under the Undo and Redo buttons.
    InstallUndoRedoLists();
    cant::view::InstallPalettes();
    // The property dialogs of score objects (the staff's, the percussion map).
    ::InstallObjectPropertyDialogs();
    GetShellServices().createPlayback = [] { return std::unique_ptr<IMidiPlayback>(new CMidiPlayback()); };
    GetShellServices().createDeviceManager = [] {
      return std::unique_ptr<IMidiDeviceManager>(new CMidiDeviceManager());
    };
    // The VST instrument player's setup dialog and editor command.
    GetShellServices().vstSetup = [](QWidget* parent) { cant::vst::RunVstPlaybackSetup(parent); };
    GetShellServices().vstEditorToggle = [] { cant::vst::ToggleVstEditor(); };
    GetShellServices().vstEditorState = [] {
      return std::pair<bool, bool>{cant::vst::IsVstEditorCommandEnabled(), cant::vst::IsVstEditorShown()};
    };
    m_oldOpener = SetDesktopOpener([this](const std::string& target) {
      m_walker.Shown("desktop opens " + target);
      return true;
    });
    // A scripted scanner in place of the machine's scanner library.
    m_fakeScanner = std::make_unique<cant::testing::FakeSaneInstall>(std::make_shared<cant::testing::FakeSaneScript>());
    m_app = std::make_unique<CCantorelle4App>();
    CCantorelle4App::StartupOptions o;
    o.singleInstance = false;
    o.registerFileType = false;
    o.aboutBox = [] {};  // no modal box over a test, on any screen
    m_app->SetStartupOptions(o);
    InstallScanCommands(m_app.get());
    InstallMusicToolCommands(m_app.get());
    cant::midiedit::InstallMidiDeviceDialog();
    cant::midiedit::InstallMidiDialogCommands(m_app.get());
    InstallMidiCompanions(m_app.get());
    InstallScoreDialogCommands(m_app.get());
    InstallInstrumentCommands(m_app.get());
    cant::view::InstallRecognizeCommand(m_app.get());
    ASSERT_TRUE(m_app->InitInstance(std::vector<std::string>{}));
    Frame()->resize(1280, 900);
    Frame()->show();
    m_walker.Attach(Frame(), &m_boxes);
    // The task window a start offers is closed as a user closes it.
    m_walker.AcceptNext<CTaskDlg>();
    Pump(50);
  }
  void TearDown() override {
    m_walker.Detach();
    SetDesktopOpener(m_oldOpener);
    ShellTest::TearDown();
    m_fakeScanner.reset();
    cant::view::SetObjectPropertyDialogs(nullptr);
  }

  // A song of the test data converted into a score window, as File > Open does it.
  CCantorelle4Doc* ConvertedScore() {
    const fs::path path = MakeTempDir("walk") / "moo.mid";
    fs::copy_file(TestDataDir() / "midi" / "moo_redfarn.mid", path);
    m_app->AddRequestFlags(REQ_CONVERT_OPENED_MIDI);
    m_walker.AcceptNext<CMidi2ScoreDialog>();
    m_app->OpenDocumentFile(path.string());
    // (The song opens in its overview, which converts it into the score.)
    const auto& docs = m_app->GetTemplate(kScoreTemplate)->GetDocuments();
    PumpUntil([&] { return docs.size() == 1; });
    if (docs.size() != 1) return nullptr;
    auto* doc = dynamic_cast<CCantorelle4Doc*>(docs.front().get());
    PumpUntil([&] { return doc->IsReady(); });
    ChooseMidiInput();
    Pump(100);
    return doc;
  }

  // The converted score's window, maximised; null when either does not come.
  CMDIChildWnd* MaximisedConvertedScore(CCantorelle4Doc*& doc) {
    doc = ConvertedScore();
    CMDIChildWnd* frame = doc ? Frame()->MDIGetActive() : nullptr;
    if (!frame) return nullptr;
    frame->showMaximized();
    return PumpUntil([&] { return frame->isMaximized(); }) ? frame : nullptr;
  }

  // A song of the test data opened without converting it: a document of its own MIDI and no
  // score, in its overview (the one found last).
  CCantorelle4Doc* MidiOnlySong() {
    const fs::path path = MakeTempDir("walk") / "song.mid";
    fs::copy_file(TestDataDir() / "midi" / "moo_redfarn.mid", path);
    m_app->OpenDocumentFile(path.string());
    CCantorelle4Doc* song = nullptr;
    const auto find = [&] {
      for (const auto& t : m_app->GetTemplates())
        for (const auto& d : t->GetDocuments())
          if (auto* doc = dynamic_cast<CCantorelle4Doc*>(d.get()); doc && doc->HasOwnMidi() && !doc->HasOwnScore())
            song = doc;
      return song != nullptr;
    };
    PumpUntil(find);
    Pump(100);
    return song;
  }

  // A MIDI input chosen, as the device dialog leaves it on a machine with a keyboard
  // attached: the playback window is there and the score can be recorded into.
  static void ChooseMidiInput() {
    GetMidiPlayback(true);
    if (auto* devices = dynamic_cast<CMidiDeviceManager*>(GetMidiDeviceManager())) devices->SetInputMask(2);
  }

  // A piano roll on the first track of a converted score's song, as the MIDI view dialog
  // opens it, active in its frame.
  cant::midieditor::CMidiPianoRoll* PianoRollOn(CCantorelle4Doc* doc) {
    if (!doc) return nullptr;
    m_walker.AcceptNext<cant::midieditor::CMidiNewView>();
    m_walker.Choose(ID_MIDI_PIANO_ROLL);
    Pump(100);
    for (CView* v : doc->GetViews())
      if (auto* roll = dynamic_cast<cant::midieditor::CMidiPianoRoll*>(v)) return roll;
    return nullptr;
  }

  // The first view of class V of a document.
  template <typename V>
  static V* ViewOf(CCantorelle4Doc* doc) {
    if (doc)
      for (CView* v : doc->GetViews())
        if (auto* view = dynamic_cast<V*>(v)) return view;
    return nullptr;
  }

  // A karaoke window on a converted score's song, active.
  cant::midieditor::CMidiKaraokeView* KaraokeOn(CCantorelle4Doc* doc) {
    if (!doc) return nullptr;
    m_walker.Choose(ID_KARAOKE_VIEW);
    Pump(100);
    return ViewOf<cant::midieditor::CMidiKaraokeView>(doc);
  }

  // An event list on the song's first track, as the MIDI view dialog opens it, active.
  CMidiEventListDocView* EventListOn(CCantorelle4Doc* doc) {
    if (!doc) return nullptr;
    m_walker.AcceptNext<cant::midieditor::CMidiNewView>();
    m_walker.Choose(ID_MIDI_EVENT_LIST);
    Pump(100);
    return ViewOf<CMidiEventListDocView>(doc);
  }

  // The titles of the menus on the menu bar, left to right.
  std::vector<std::string> MenuTitles() {
    std::vector<std::string> titles;
    for (QAction* a : Frame()->menuBar()->actions())
      if (a->menu()) titles.push_back(a->menu()->title().toStdString());
    return titles;
  }

  // The menu bar's menu of a title, or one of its sub-menus.
  QMenu* MenuOf(const std::string& title, const std::string& submenu = {}) {
    for (QAction* a : Frame()->menuBar()->actions())
      if (a->menu() && a->menu()->title().toStdString() == title) {
        if (submenu.empty()) return a->menu();
        for (QAction* s : a->menu()->actions())
          if (s->menu() && s->menu()->title().toStdString() == submenu) return s->menu();
      }
    return nullptr;
  }

  // The entry of a command in a menu, with its state as the menu shows it when it opens.
  QAction* EntryOf(QMenu* menu, UINT id) {
    if (!menu) return nullptr;
    Q_EMIT menu->aboutToShow();
    for (QAction* a : menu->actions())
      if (!a->menu() && a->data().isValid() && a->data().toUInt() == id) return a;
    return nullptr;
  }

  static std::vector<std::string> Titles(cant::shell::MenuKind kind) {
    std::vector<std::string> titles;
    for (const cant::shell::MenuLayout& m : cant::shell::MenusOf(kind)) titles.emplace_back(m.title);
    return titles;
  }

  // A page image of two pages in an image window: black and white, then black and white or
  // grey.
  CImageDoc* TwoPageImage(bool greySecondPage = false) {
    std::vector<ImageBuffer*> pages;
    for (int i = 0; i < 2; ++i)
      pages.push_back(MakeBilevel(1275, 1650, 150, [i](int x, int y) { return (y % 40 == 0) || (x % (60 + i) == 0); }));
    if (greySecondPage) {
      ImageFree(pages.back());
      pages.back() = MakeGrey(1275, 1650, 150, [](int x, int y) { return (x + y) % 256; });
    }
    const fs::path tif = MakeTempDir("walk") / "pages.tif";
    if (!WritePages(tif, pages, greySecondPage ? kSaveTiffLzw : kSaveTiffG4)) return nullptr;
    m_app->OpenDocumentFile(tif.string());
    Pump(100);
    const auto& docs = m_app->GetTemplate(kImageTemplate)->GetDocuments();
    return docs.size() == 1 ? dynamic_cast<CImageDoc*>(docs.front().get()) : nullptr;
  }

  void ExpectEveryEnabledCommandActs(const char* kind, const std::set<UINT>& only = {}) {
    const std::vector<CommandWalker::Result> results = m_walker.Walk(only);
    ASSERT_FALSE(results.empty());
    int enabled = 0;
    for (const CommandWalker::Result& r : results) {
      if (!r.enabled) continue;
      ++enabled;
      EXPECT_TRUE(r.handled) << kind << ": \"" << r.text << "\" (" << r.id << ") is enabled but nothing takes it";
      EXPECT_TRUE(r.acted) << kind << ": \"" << r.text << "\" (" << r.id << ") is enabled but does nothing";
    }
    EXPECT_GT(enabled, only.empty() ? 5 : int(only.size()) - 1) << kind;
    if (!qgetenv("CANTORELLE_WALK_LIST").isEmpty()) std::fputs(CommandWalker::Describe(results).c_str(), stdout);
  }

  CommandWalker m_walker;
  DesktopOpener m_oldOpener;
  std::unique_ptr<cant::testing::FakeSaneInstall> m_fakeScanner;
};

TEST_F(CommandWalkTest, TheEmptyMainWindowHasNoSilentCommand) {
  ExpectEveryEnabledCommandActs("main window");
}

TEST_F(CommandWalkTest, AScoreWindowHasNoSilentCommand) {
  CCantorelle4Doc* score = ConvertedScore();
  ASSERT_NE(score, nullptr);
  // Two metronome marks in the first bar, for the tempi to normalise (the song has one tempo);
  // the second one hidden, as a tempo change of a song comes in, for Reset Tempo to remove.
  CMeasure* first = score->GetScore()->GetPart(0)->GetSystemManager()->GetStaves().front()->GetMeasures().front();
  for (const auto& [tempo, at] : {std::pair{60, 0}, std::pair{180, 8192}}) {
    auto* mark = new CTempoMarkChunk(++*score->GetObjectIdCounter());
    mark->SetTempo(4, 0, tempo, tempo == 60);
    mark->SetPositionRaw(at);
    first->AddChunk(mark);
  }
  // Two guitar chords at different heights for Align to bottom, and a chord held in a voice of
  // the user's choice for Restore Default Voices.
  for (const auto& [placement, at] : {std::pair{CGuitarChordChunk::kDefaultPlacement, 0},
                                      std::pair{CGuitarChordChunk::kDefaultPlacement - 0x200000, 8192}}) {
    auto* chord = new CGuitarChordChunk(++*score->GetObjectIdCounter());
    chord->SetPlacementRaw(placement);
    chord->SetPositionRaw(at);
    first->AddChunk(chord);
  }
  for (CMeasureChunk* chunk : first->GetChunks())
    if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
      if (CDurationChunk* held = event->GetVoiceChunk(0)) {
        held->SetPermanentVoiceRaw(1);
        break;
      }
  score->GetScore()->ComputeVerticalTimes();
  score->UpdateAllViews(nullptr);
  Pump(50);
  // The walk leaves the print preview each time a command enters it, so that every command is
  // walked in the score's own view; then the preview's own commands, in the preview (which
  // the walk enters again after Main View).
  ExpectEveryEnabledCommandActs("score window");
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutScore);
  ASSERT_TRUE(m_walker.Choose(ID_PRINT_PREVIEW));
  ASSERT_EQ(Frame()->GetLayoutMode(), kLayoutPrintPreview);
  ExpectEveryEnabledCommandActs("print preview", {ID_HAND, ID_ZOOM, ID_PAGE_SETUP, ID_RETURN_TO_MAIN_VIEW,
                                                  ID_FILE_PRINT, ID_VIEW_PRINT_PREVIEW_TOOLBAR});
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutPrintPreview);
}

// MIDI input makes a song to record into: its windows are MIDI windows of a song without a
// score.
// The score menu's choices of what the pages show: each changes the drawn page, shows its
// mark, and is kept in the score file.
TEST_F(CommandWalkTest, TheScoresDisplayChoicesChangeThePageAndStayInItsFile) {
  struct Case {
    const char* source;  // a MusicXML file of the test data, or the song converted
    UINT command;
    UINT setting;
    int value;
  };
  const Case cases[] = {
      {"61e-Lyrics-Chords.xml", 63544, 8247, 1},  // lyrics neither shown nor printed
      {"71a-Chordnames.xml", 63593, 8194, 2},     // chord names only
      {"71a-Chordnames.xml", 63595, 8194, 3},     // no chord symbols
      {nullptr, 63591, 8243, 0},                  // no bar numbers
      {"71a-Chordnames.xml", 32960, 8252, 0},     // faulty bars not marked (a switch, a yes/no setting)
  };
  const auto setting = [](CCantorelle4Doc* doc, UINT id) {
    return id == 8252 ? int{doc->GetPrefBool(id)} : doc->GetPrefInt(id);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CCantorelle4Doc* doc = nullptr;
    if (c.source) {
      const fs::path path = MakeTempDir("display") / c.source;
      fs::copy_file(TestDataDir() / "musicxml" / c.source, path);
      m_app->OpenDocumentFile(path.string());
      const auto& docs = m_app->GetTemplate(kScoreTemplate)->GetDocuments();
      PumpUntil([&] { return !docs.empty(); });
      ASSERT_FALSE(docs.empty());
      doc = dynamic_cast<CCantorelle4Doc*>(docs.front().get());
    } else {
      doc = ConvertedScore();
    }
    ASSERT_NE(doc, nullptr);
    auto* view = ViewOf<CCantorelle4View>(doc);
    ASSERT_NE(view, nullptr);
    if (c.command == 32960) {
      // A bar whose notes do not fill it, as the timing finds one.
      doc->GetScore()->GetPart(0)->GetSystemManager()->GetStaves().front()->GetMeasures().front()->SetRhythmError(true);
      view->update();
    }
    Pump(50);
    const QImage before = view->grab().toImage();
    ASSERT_NE(setting(doc, c.setting), c.value);
    EXPECT_TRUE(m_walker.Choose(c.command));
    EXPECT_EQ(setting(doc, c.setting), c.value);
    QAction* entry = Frame()->FindAction(c.command);
    ASSERT_NE(entry, nullptr);
    Frame()->UpdateAllActions();
    // (Measure Numbers and Error Measures are switches, now off.)
    EXPECT_EQ(entry->isChecked(), c.command != 63591 && c.command != 32960);
    EXPECT_NE(view->grab().toImage(), before);

    const fs::path saved = MakeTempDir("display") / "saved.ruz";
    ASSERT_TRUE(doc->OnSaveDocument(saved.string()));
    doc->OnCloseDocument();
    Pump(30);
    CCantorelle4Doc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(saved.string()));
    EXPECT_EQ(setting(&reopened, c.setting), c.value);
  }
}

// The Score menu's displays of the graphical controllers: each chosen shows the radio mark
// alone, and the Velocity button's mark follows whether the controllers show.
TEST_F(CommandWalkTest, TheControllersDisplaysShowTheirMark) {
  CCantorelle4Doc* doc = ConvertedScore();
  ASSERT_NE(doc, nullptr);
  QMenu* displays = MenuOf("&Score", "&Graphical Controllers");
  ASSERT_NE(displays, nullptr);
  ASSERT_EQ(displays->actions().size(), 4);
  for (const UINT chosen : {32983u, 32981u, 32982u, 32980u}) {
    SCOPED_TRACE(chosen);
    EXPECT_TRUE(m_walker.Choose(chosen));
    Frame()->UpdateAllActions();
    for (UINT id = 32980; id <= 32983; ++id) EXPECT_EQ(Frame()->FindAction(id)->isChecked(), id == chosen) << id;
    EXPECT_EQ(Frame()->FindAction(ID_VELOCITY)->isChecked(), chosen != 32980);
  }
}

// Bar numbers turned off and on again come back in the style they had.
TEST_F(CommandWalkTest, MeasureNumbersComeBackInTheirStyle) {
  CCantorelle4Doc* doc = ConvertedScore();
  ASSERT_NE(doc, nullptr);
  doc->SetPrefInt(8243, 1);
  EXPECT_TRUE(m_walker.Choose(63591));
  EXPECT_EQ(doc->GetPrefInt(8243), 0);
  EXPECT_TRUE(m_walker.Choose(63591));
  EXPECT_EQ(doc->GetPrefInt(8243), 1);
}

TEST_F(CommandWalkTest, AMidiInputWindowHasNoSilentCommand) {
  ChooseMidiInput();
  ASSERT_TRUE(m_walker.Choose(ID_MIDI_INPUT));
  const auto& docs = m_app->GetTemplate(kMidiOverviewTemplate)->GetDocuments();
  ASSERT_EQ(docs.size(), 1u);
  auto* doc = dynamic_cast<CCantorelle4Doc*>(docs.front().get());
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(doc->HasOwnScore());
  EXPECT_TRUE(doc->IsRecordingArmed());
  EXPECT_EQ(m_app->GetRequestFlags() & REQ_MIDI_INPUT, 0u);
  ExpectEveryEnabledCommandActs("MIDI input window");
}

// The song MIDI input made, still empty, converts into a score of its own window.
TEST_F(CommandWalkTest, ASongFromMidiInputConvertsIntoAScore) {
  ChooseMidiInput();
  ASSERT_TRUE(m_walker.Choose(ID_MIDI_INPUT));
  const auto& scores = m_app->GetTemplate(kScoreTemplate)->GetDocuments();
  ASSERT_TRUE(scores.empty());
  m_walker.AcceptNext<CMidi2ScoreDialog>();
  EXPECT_TRUE(m_walker.Choose(ID_CONVERT_MIDI_TO_RUZ));
  PumpUntil([&] { return scores.size() == 1; });
  ASSERT_EQ(scores.size(), 1u);
  auto* score = dynamic_cast<CCantorelle4Doc*>(scores.front().get());
  ASSERT_NE(score, nullptr);
  PumpUntil([&] { return score->IsReady(); });
  EXPECT_TRUE(score->HasOwnScore());
  EXPECT_FALSE(score->GetViews().empty());
  }

TEST_F(CommandWalkTest, APianoRollWindowHasNoSilentCommand) {
  ASSERT_NE(PianoRollOn(ConvertedScore()), nullptr);
  ExpectEveryEnabledCommandActs("piano roll window");
}

// Karaoke View from the score window: the score window, maximised before, gives up the top
// third of the room for windows to the karaoke window and keeps the rest, across the width.
TEST_F(CommandWalkTest, KaraokeViewMovesTheScoreWindowBelowIt) {
  CCantorelle4Doc* doc = nullptr;
  CMDIChildWnd* scoreFrame = MaximisedConvertedScore(doc);
  ASSERT_NE(scoreFrame, nullptr);
  ASSERT_NE(KaraokeOn(doc), nullptr);
  const QSize room = Frame()->GetMdiArea()->viewport()->size();
  EXPECT_FALSE(scoreFrame->isMaximized());
  EXPECT_EQ(scoreFrame->geometry(), QRect(0, room.height() / 3, room.width(), 2 * room.height() / 3));
  EXPECT_NE(Frame()->MDIGetActive(), scoreFrame) << "the karaoke window comes in front";
}

TEST_F(CommandWalkTest, AKaraokeWindowHasNoSilentCommand) {
  auto* karaoke = KaraokeOn(ConvertedScore());
  ASSERT_NE(karaoke, nullptr);
  // The song windows' snap grid, Synchronize, Show Actual Playback and Select... are the
  // karaoke window's too.
  QMenu* snap = MenuOf("&Options", "Snap to");
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->actions().size(), 10);
  ASSERT_NE(EntryOf(MenuOf("&Edit"), 22458), nullptr);
  ASSERT_NE(EntryOf(MenuOf("&Options"), 22400), nullptr);
  QAction* played = EntryOf(MenuOf("&Options"), 33216);
  ASSERT_NE(played, nullptr);
  ASSERT_TRUE(played->isEnabled()) << "a score's own song";
  EXPECT_FALSE(played->isChecked());
  played->trigger();
  Pump(10);
  EXPECT_EQ(karaoke->GetMode(), 0);
  EXPECT_TRUE(EntryOf(MenuOf("&Options"), 33216)->isChecked());
  played->trigger();
  Pump(10);
  EXPECT_EQ(karaoke->GetMode(), 1);
  ExpectEveryEnabledCommandActs("karaoke window");
}

TEST_F(CommandWalkTest, AnEventListWindowHasNoSilentCommand) {
  auto* list = EventListOn(ConvertedScore());
  ASSERT_NE(list, nullptr);
  // Opened straight from the score window, the list shows the song windows' menus.
  EXPECT_EQ(MenuTitles(), Titles(cant::shell::kMidiMenus));
  QAction* played = EntryOf(MenuOf("&Options"), 33216);
  ASSERT_TRUE(played && played->isEnabled());
  played->trigger();
  Pump(10);
  EXPECT_EQ(list->GetForm()->GetListBox().GetMode(), 0);
  EXPECT_TRUE(EntryOf(MenuOf("&Options"), 33216)->isChecked());
  played->trigger();
  Pump(10);
  ExpectEveryEnabledCommandActs("event list window");
}

// The menu bar follows the active window: the song windows and the karaoke window have menus
// of their own, whose entries their views take; the score window's come back with it.
TEST_F(CommandWalkTest, TheSongWindowsShowTheirOwnMenus) {
  CCantorelle4Doc* doc = ConvertedScore();
  ASSERT_NE(doc, nullptr);
  auto* score = ViewOf<CCantorelle4View>(doc);
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(MenuTitles(), Titles(cant::shell::kMainMenus));
  EXPECT_TRUE(Frame()->GetAction(ID_ZOOM)->shortcut().isEmpty());

  // The piano roll: the edit commands, the options with the snap grid.
  auto* roll = PianoRollOn(doc);
  ASSERT_NE(roll, nullptr);
  EXPECT_EQ(MenuTitles(), Titles(cant::shell::kMidiMenus));
  EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&Edit", "&View", "&Options", "&MIDI", "&Window", "&Help"}));
  QMenu* snap = MenuOf("&Options", "Snap to");
  ASSERT_NE(snap, nullptr);
  ASSERT_EQ(snap->actions().size(), 10);
  EXPECT_EQ(snap->actions().front()->text().toStdString(), "Nothing");
  EXPECT_EQ(snap->actions().back()->text().toStdString(), "32nd Triplet");
  QAction* quarter = EntryOf(snap, 22406);
  ASSERT_NE(quarter, nullptr);
  ASSERT_TRUE(quarter->isEnabled());
  quarter->trigger();
  Pump(10);
  EXPECT_EQ(doc->GetMidi()->GetSnapCommand(), 22406u);
  EXPECT_TRUE(EntryOf(snap, 22406)->isChecked());
  EXPECT_FALSE(EntryOf(snap, 22404)->isChecked());
  QAction* zoom = EntryOf(MenuOf("&Options"), ID_ZOOM);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->text().toStdString(), "&Zoom");
  EXPECT_EQ(zoom->shortcut().toString().toStdString(), "Ctrl+Q");
  QMenu* edit = MenuOf("&Edit");
  QAction* selectAll = EntryOf(edit, 57642);
  ASSERT_NE(selectAll, nullptr);
  EXPECT_EQ(selectAll->text().toStdString(), "Select &All");
  EXPECT_EQ(selectAll->shortcut().toString().toStdString(), "Ctrl+A");
  ASSERT_NE(roll->GetTrack(), nullptr);
  ASSERT_FALSE(EntryOf(edit, 22465)->isEnabled()) << "nothing marked to scale";
  selectAll->trigger();
  Pump(10);
  EXPECT_TRUE(roll->GetTrack()->IsAnyMarked());
  for (UINT id : {ID_EDIT_COPY, ID_EDIT_CUT, UINT{57632}, UINT{22465}})
    EXPECT_TRUE(EntryOf(edit, id)->isEnabled()) << id;
  EXPECT_EQ(EntryOf(edit, 22457)->text().toStdString(), "Paste &Special...");
  EXPECT_EQ(EntryOf(MenuOf("&View"), ID_NEXT_PAGE)->text().toStdString(), "&Next Page");

  // The karaoke window: its text sizes, ball, scrolling, dashes and colours.
  auto* karaoke = KaraokeOn(doc);
  ASSERT_NE(karaoke, nullptr);
  EXPECT_EQ(MenuTitles(), Titles(cant::shell::kKaraokeMenus));
  QMenu* sizes = MenuOf("&Options", "Text &Size");
  ASSERT_NE(sizes, nullptr);
  ASSERT_EQ(sizes->actions().size(), 5);
  EXPECT_EQ(sizes->actions().front()->text().toStdString(), "Lar&gest");
  QAction* smallest = EntryOf(sizes, 57398);
  ASSERT_NE(smallest, nullptr);
  ASSERT_TRUE(smallest->isEnabled());
  smallest->trigger();
  Pump(10);
  EXPECT_EQ(cant::GetAppProperties()->GetPrefInt(cant::midieditor::CMidiKaraokeView::kSetTextSize), 0);
  EXPECT_TRUE(EntryOf(sizes, 57398)->isChecked());
  EXPECT_FALSE(EntryOf(sizes, 57396)->isChecked());
  ASSERT_NE(smallest->actionGroup(), nullptr);
  EXPECT_TRUE(smallest->actionGroup()->isExclusive()) << "one size of several: the radio mark";
  QAction* ball = EntryOf(MenuOf("&Options", "S&croll"), 57404);
  ASSERT_NE(ball, nullptr);
  ball->trigger();
  Pump(10);
  EXPECT_EQ(cant::GetAppProperties()->GetPrefInt(cant::midieditor::CMidiKaraokeView::kSetScrollBall), 1);
  ASSERT_NE(MenuOf("&Options", "Ball &Frequency"), nullptr);
  ASSERT_NE(MenuOf("&Options", "Co&lors"), nullptr);
  EXPECT_TRUE(Frame()->GetAction(ID_ZOOM)->shortcut().isEmpty()) << "the karaoke window has no zoom";

  // The event list: the song windows' menus; Select All chooses every row.
  auto* list = EventListOn(doc);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(MenuTitles(), Titles(cant::shell::kMidiMenus));
  selectAll = EntryOf(MenuOf("&Edit"), 57642);
  ASSERT_TRUE(selectAll && selectAll->isEnabled());
  // A key of a menu command that an action inside the window had too would be ambiguous to
  // the window system, and neither would act.
  std::set<std::string> menuKeys;
  for (QAction* a : Frame()->menuBar()->actions())
    for (QAction* entry : a->menu()->actions())
      if (!entry->shortcut().isEmpty()) menuKeys.insert(entry->shortcut().toString().toStdString());
  ASSERT_TRUE(menuKeys.count("Ctrl+A"));
  QList<QWidget*> inside = list->findChildren<QWidget*>();
  inside.push_back(list);
  for (QWidget* w : inside)
    for (QAction* a : w->actions())
      EXPECT_FALSE(!a->shortcut().isEmpty() && menuKeys.count(a->shortcut().toString().toStdString()))
          << a->shortcut().toString().toStdString() << " is a menu command's key and an action's of the list";
  ASSERT_EQ(list->GetForm()->GetListBox().GetSelectedCount(), 0);
  selectAll->trigger();
  Pump(10);
  EXPECT_GT(list->GetForm()->GetListBox().GetSelectedCount(), 1);
  EXPECT_TRUE(EntryOf(MenuOf("&Edit"), ID_EDIT_COPY)->isEnabled()) << "rows chosen";
  // Delete takes the chosen rows' events in one step; the next page is the next track.
  QAction* del = EntryOf(MenuOf("&Edit"), 57632);
  ASSERT_TRUE(del && del->isEnabled());
  const size_t steps = doc->GetUndoHistory().GetListTexts(ID_EDIT_UNDO).size();
  CMidiTrack* track = list->GetTrack();
  const int rows = list->GetForm()->GetTable()->model()->rowCount();
  del->trigger();
  Pump(10);
  EXPECT_EQ(doc->GetUndoHistory().GetListTexts(ID_EDIT_UNDO).size(), steps + 1);
  EXPECT_LT(list->GetForm()->GetTable()->model()->rowCount(), rows);
  QAction* next = EntryOf(MenuOf("&View"), ID_NEXT_PAGE);
  ASSERT_TRUE(next && next->isEnabled());
  next->trigger();
  Pump(10);
  EXPECT_EQ(list->GetTrack(), doc->GetMidi()->GetNextTrack(track));
  EXPECT_TRUE(EntryOf(MenuOf("&View"), ID_PREV_PAGE)->isEnabled());

  // Back in the score window, the main menus and a Zoom without key.
  score->GetParentFrame()->ActivateFrame();
  Pump(50);
  EXPECT_EQ(MenuTitles(), Titles(cant::shell::kMainMenus));
  EXPECT_TRUE(Frame()->GetAction(ID_ZOOM)->shortcut().isEmpty());
}

// The list under the Undo button drops down over a song window too (its own command does it),
// and a click on a row undoes that many of the song's steps.
TEST_F(CommandWalkTest, TheUndoListOfASongWindowTakesItsStepsBack) {
  CCantorelle4Doc* doc = ConvertedScore();
  auto* roll = PianoRollOn(doc);
  ASSERT_NE(roll, nullptr);
  CUndoHistory& history = doc->GetUndoHistory();
  ASSERT_TRUE(m_walker.Choose(57642));
  // Snapping the marked notes is a step the list names.
  const size_t before = history.GetListTexts(ID_EDIT_UNDO).size();
  ASSERT_TRUE(m_walker.Choose(22406));
  ASSERT_EQ(history.GetListTexts(ID_EDIT_UNDO).size(), before + 1);
  EXPECT_EQ(history.GetListTexts(ID_EDIT_UNDO).front(), "Snap notes");
  const size_t steps = history.GetListTexts(ID_EDIT_UNDO).size();
  ASSERT_TRUE(m_walker.Choose(57642));
  ASSERT_TRUE(m_walker.Choose(57632));
  ASSERT_EQ(history.GetListTexts(ID_EDIT_UNDO).size(), steps + 1);
  int rows = -1;
  QTimer::singleShot(300, [&rows] {
    QWidget* popup = QApplication::activePopupWidget();
    auto* list = popup ? popup->findChild<CUndoRedoListWidget*>() : nullptr;
    if (list) {
      rows = list->List()->count();
      list->HoverRow(0);
      list->ClickRow(0);
    } else if (popup) {
      popup->close();
    }
  });
  EXPECT_TRUE(Frame()->RouteCommand(ID_UNDO_LIST_DROPDOWN));
  Pump(30);
  EXPECT_EQ(rows, static_cast<int>(steps) + 1);
  EXPECT_EQ(history.GetListTexts(ID_EDIT_UNDO).size(), steps);
  EXPECT_EQ(history.GetListTexts(ID_EDIT_REDO).size(), 1u);
  // The event list takes its steps back itself.
  auto* list = EventListOn(doc);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(m_walker.Choose(ID_EDIT_REDO));
  EXPECT_EQ(history.GetListTexts(ID_EDIT_UNDO).size(), steps + 1);
  for (UINT id : {ID_UNDO_LIST_DROPDOWN, ID_REDO_LIST_DROPDOWN}) EXPECT_TRUE(list->HasHandler(id)) << id;
}

// The console's strips read the instruments of the song's tracks: a track deleted from the
// piano roll takes its strip along instead of leaving one over freed instruments.
TEST_F(CommandWalkTest, TheConsoleLosesTheStripOfATrackDeletedInThePianoRoll) {
  CCantorelle4Doc* doc = ConvertedScore();
  ASSERT_NE(PianoRollOn(doc), nullptr);
  // The score's start-up shows or hides the console by a posted command of its own, which may
  // come after the test's, and a console that follows the active window is made again for the
  // document whose window comes to the front: the console is asked for until it stays on this
  // document's song, and looked up again after each step.
  const auto showing = [doc] {
    return CMidiConsole::Get() && CMidiConsole::Get()->GetWindow() && CMidiConsole::Get()->GetMidi() == doc->GetMidi();
  };
  ASSERT_TRUE(PumpUntil([&] {
    if (!showing()) m_walker.Choose(ID_PLAYBACK_CONSOLE);
    Pump(50);
    return showing();
  }));
  const int strips = CMidiConsole::Get()->GetWindow()->GetStripCount();
  ASSERT_GT(strips, 1);
  ASSERT_TRUE(m_walker.Choose(ID_MIDI_DELETE_TRACK));
  // The console may have followed another window to the front meanwhile: whichever song it
  // shows, its strips are those of the song's tracks, and on this song one fewer.
  const auto shown = [] { return CMidiConsole::Get() && CMidiConsole::Get()->GetWindow(); };
  ASSERT_TRUE(PumpUntil(shown));
  EXPECT_TRUE(CMidiConsole::Get()->GetWindow()->StripsAreCurrent());
  if (showing()) EXPECT_LT(CMidiConsole::Get()->GetWindow()->GetStripCount(), strips);
}

TEST_F(CommandWalkTest, AnImageWindowHasNoSilentCommand) {
  ASSERT_NE(TwoPageImage(), nullptr);
  ExpectEveryEnabledCommandActs("image window");
}

// Recording into the score: off without a MIDI input; with one, Record New Track adds a track
// with a staff and arms a piano roll on it, Record disarms it, and Record again asks for the
// track to record into.
TEST_F(CommandWalkTest, TheScoreWindowRecordsWithAMidiInput) {
  CCantorelle4Doc* doc = ConvertedScore();
  ASSERT_NE(doc, nullptr);
  const auto offered = [this](UINT id) {
    for (const CommandWalker::Result& r : m_walker.States())
      if (r.id == id) return r.enabled;
    return false;
  };
  auto* devices = dynamic_cast<CMidiDeviceManager*>(GetMidiDeviceManager());
  ASSERT_NE(devices, nullptr);
  devices->SetInputMask(0);
  EXPECT_FALSE(offered(ID_MIDI_RECORD));
  EXPECT_FALSE(offered(ID_MIDI_RECORD_NEW_TRACK));
  m_walker.Choose(ID_MIDI_RECORD);
  EXPECT_FALSE(doc->IsRecordingArmed());
  devices->SetInputMask(2);
  ASSERT_TRUE(offered(ID_MIDI_RECORD));
  ASSERT_TRUE(offered(ID_MIDI_RECORD_NEW_TRACK));

  CMidiPart* part = doc->GetMidi()->GetPart(0);
  const int32_t tracks = part->GetTrackCount();
  const size_t views = doc->GetViews().size();
  EXPECT_TRUE(m_walker.Choose(ID_MIDI_RECORD_NEW_TRACK));
  ASSERT_EQ(part->GetTrackCount(), tracks + 1);
  EXPECT_EQ(part->GetTrack(size_t(tracks))->GetName(), "new track");
  EXPECT_GT(doc->GetViews().size(), views);  // the piano roll armed on it
  EXPECT_TRUE(doc->IsRecordingArmed());
  EXPECT_TRUE(m_walker.Choose(ID_MIDI_RECORD));
  EXPECT_FALSE(doc->IsRecordingArmed());
  m_walker.AcceptNext<CMidiNewTrackDialog>();
  EXPECT_TRUE(m_walker.Choose(ID_MIDI_RECORD));
  EXPECT_TRUE(doc->IsRecordingArmed());
}

// Recording with "Two hands notation" from a maximised score window: two piano rolls, the
// right hand's in the upper half of the room for windows and the left hand's in the lower
// half, each across the whole width and no longer maximised.
TEST_F(CommandWalkTest, TwoHandsRecordingStacksTheRightHandsPianoRollAboveTheLefts) {
  CCantorelle4Doc* doc = nullptr;
  CMDIChildWnd* scoreFrame = MaximisedConvertedScore(doc);
  ASSERT_NE(scoreFrame, nullptr);
  CMidiTrack* left = nullptr;
  CMidiTrack* right = nullptr;
  m_walker.AcceptNext<CMidiNewTrackDialog>([&](CMidiNewTrackDialog& dialog) {
    dialog.GetTwoHandsBox()->setChecked(true);
    dialog.GetFirstList()->setCurrentRow(0);
    dialog.GetSecondList()->setCurrentRow(dialog.GetSecondList()->count() - 1);
    left = dialog.GetRecordTrack();
    right = dialog.GetLeftHandTrack();
  });
  EXPECT_TRUE(m_walker.Choose(ID_MIDI_RECORD));
  ASSERT_TRUE(doc->IsRecordingArmed());
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  auto* bottom = dynamic_cast<cant::midieditor::CMidiPianoRoll*>(doc->GetRecordView());
  auto* top = dynamic_cast<cant::midieditor::CMidiPianoRoll*>(doc->GetSecondRecordView());
  ASSERT_NE(bottom, nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(bottom->GetTrack(), left);
  EXPECT_EQ(top->GetTrack(), right);
  CMDIChildWnd* topFrame = top->GetParentFrame();
  CMDIChildWnd* bottomFrame = bottom->GetParentFrame();
  ASSERT_NE(topFrame, nullptr);
  ASSERT_NE(bottomFrame, nullptr);
  ASSERT_NE(topFrame, bottomFrame);
  const QSize room = Frame()->GetMdiArea()->viewport()->size();
  // The frames settle once their pending show events have run.
  EXPECT_TRUE(PumpUntil([&] {
    return topFrame->isVisible() && bottomFrame->isVisible() &&
           bottomFrame->geometry() == QRect(0, room.height() / 2, room.width(), room.height() / 2);
  }));
  for (CMDIChildWnd* frame : {topFrame, bottomFrame}) {
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_TRUE(frame->isVisible());
  }
  EXPECT_EQ(topFrame->geometry(), QRect(0, 0, room.width(), room.height() / 2));
  EXPECT_EQ(bottomFrame->geometry(), QRect(0, room.height() / 2, room.width(), room.height() / 2));
  EXPECT_LE(topFrame->geometry().bottom(), bottomFrame->geometry().top());
}

// The keys of the View menu's palettes, pressed in a score window: each brings its own palette
// up and puts it away again.
TEST_F(CommandWalkTest, EachPalettesKeyShowsAndHidesItsPalette) {
  CCantorelle4Doc* score = ConvertedScore();
  ASSERT_NE(score, nullptr);
  auto* view = ViewOf<CCantorelle4View>(score);
  ASSERT_NE(view, nullptr);
  // The menu keys reach the active window; a window the conversion shows late may take the
  // activation first, so it is asked for again until the frame has it.
  ASSERT_TRUE(PumpUntil([&] {
    if (QApplication::activeWindow() != Frame()) Frame()->activateWindow();
    return QApplication::activeWindow() == Frame();
  }));
  EXPECT_TRUE(m_walker.Choose(ID_PALETTES_HIDE_ALL));
  struct Case {
    Qt::Key key;
    int palette;  // index: notes, barlines, clefs, articulations, dynamics, tempo, text and tools
  };
  const Case cases[] = {{Qt::Key_F2, 0}, {Qt::Key_F3, 3}, {Qt::Key_F4, 2}, {Qt::Key_F5, 1},
                        {Qt::Key_F6, 5}, {Qt::Key_F7, 6}, {Qt::Key_F8, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.palette);
    QWidget* palette = g_paletteManager.GetPalette(c.palette);
    ASSERT_NE(palette, nullptr);
    ASSERT_FALSE(palette->isVisible());
    QTest::keyClick(view, c.key);
    EXPECT_TRUE(PumpUntil([&] { return palette->isVisible(); }));
    for (int other = 0; other < CPaletteManager::kPaletteCount; ++other)
      if (other != c.palette) EXPECT_FALSE(g_paletteManager.GetPalette(other)->isVisible()) << other;
    QTest::keyClick(view, c.key);
    EXPECT_TRUE(PumpUntil([&] { return !palette->isVisible(); }));
  }
}

// Commands a window takes that no menu, bar, pop-up, key or button offers: what the program
// sends itself, and ids that name nothing a user could choose.
const std::map<UINT, const char*> kTakenWithoutPlace = {
    // The image window's resting state, which has no text: no tool at all. The tools' buttons
    // choose the other five.
    {370, "no image tool"},
    // The last id of the view's tool range, which names no tool.
    {16574, "past the tools"},
    // The start offers the Quick Reference Guide by sending this itself.
    {32885, "the guide's offer at start"},
};

// Commands that buttons of dialogs send: the Page Setup and System Manager dialogs' "Format
// Score".
const std::map<UINT, const char*> kSentByDialogButtons = {{32947, "Format Score"}};

// Every command a window of the program takes (a handler of its view, document, frame, main
// window or the application) can be chosen by the user in some kind of window: from a menu,
// a tool bar or palette, a pop-up menu, a key or a button of a preferences page or dialog,
// except the commands listed above as taken without a place.
TEST_F(CommandWalkTest, EveryCommandTakenIsReachable) {
  std::map<UINT, std::string> handled;  // command -> the first window kind that takes it
  std::set<UINT> reachable;
  const auto addActions = [&](const QList<QAction*>& actions) {
    for (QAction* a : actions)
      if (!a->menu() && !a->isSeparator() && a->data().isValid()) reachable.insert(a->data().toUInt());
  };
  // What the window offers now, and what its command targets take.
  const auto collect = [&](const char* kind) {
    Frame()->UpdateAllActions();
    for (QMenu* menu : Frame()->findChildren<QMenu*>()) addActions(menu->actions());
    for (QToolBar* bar : Frame()->findChildren<QToolBar*>()) addActions(bar->actions());
    // The arrows beside Undo and Redo drop their lists of steps down.
    for (QToolButton* button : Frame()->findChildren<QToolButton*>())
      if (button->menu() && button->defaultAction() && button->defaultAction()->data().isValid()) {
        const UINT id = button->defaultAction()->data().toUInt();
        if (id == ID_EDIT_UNDO) reachable.insert(ID_UNDO_LIST_DROPDOWN);
        if (id == ID_EDIT_REDO) reachable.insert(ID_REDO_LIST_DROPDOWN);
      }
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QWidget* w : top->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<CKVToolBox*>(w))
          for (CKVToolBoxCtrl* control : box->Controls())
            if (control->GetCommandId()) reachable.insert(control->GetCommandId());
    for (QAction* a : Frame()->findChildren<QAction*>())
      if (!a->shortcuts().isEmpty() && a->data().isValid()) reachable.insert(a->data().toUInt());
    // The status bar: its icon panes, the page and position panes and the zoom pane's pop-up.
    if (auto* status = Frame()->findChild<CKVStatusBar*>()) {
      for (UINT id : CKVStatusBar::kIconCommands) reachable.insert(id);
      for (UINT id : {CKVStatusBar::kCmdPageSetup, CKVStatusBar::kCmdImageInfo, CKVStatusBar::kCmdGoTo})
        reachable.insert(id);
      addActions(status->ZoomMenu()->actions());
    }
    std::vector<CCmdTarget*> chain;
    if (CView* v = Frame()->GetActiveView()) {
      chain.push_back(v);
      if (CDocument* d = v->GetDocument()) chain.push_back(d);
    }
    if (CMDIChildWnd* f = Frame()->MDIGetActive()) chain.push_back(f);
    chain.push_back(Frame());
    chain.push_back(m_app.get());
    for (UINT id = 1; id < 0x10000; ++id)
      for (CCmdTarget* t : chain)
        if (t->HasHandler(id)) {
          handled.emplace(id, kind);
          break;
        }
  };
  // The pop-up menus commands open: their entries are reachable too.
  const auto walk = [&](const char* kind) {
    collect(kind);
    m_walker.Walk();
    Pump(30);
  };
  collect("main window");
  CCantorelle4Doc* score = ConvertedScore();
  ASSERT_NE(score, nullptr);
  // Coloured voices: the Voice Color button opens the voice menu.
  cant::GetAppProperties()->SetDword(160, 1);
  Frame()->UpdateAllActions();
  ASSERT_TRUE(Frame()->GetAction(ID_VOICE_COLOR)->isEnabled());
  EXPECT_TRUE(m_walker.Choose(ID_VOICE_COLOR));
  walk("score window");
  // The buttons of the preferences pages, the program's and the score's.
  for (IPropertiesOwner* owner : {cant::GetAppProperties(), score->GetScore()->GetProperties()})
    if (CPropertySet* set = owner ? owner->GetPreferenceSet() : nullptr)
      for (const auto& [id, item] : set->Items())
        if (auto* button = dynamic_cast<CPropertyItem_command*>(item.get())) reachable.insert(button->GetCommandId());
  // The score's own pop-up menu, which a right click that no tool takes opens (the click
  // is its command).
  if (auto* view = ViewOf<CCantorelle4View>(score)) {
    CTitleMenu menu(view);
    view->FillScorePropertiesMenu(menu);
    addActions(menu.actions());
    for (QMenu* sub : menu.findChildren<QMenu*>()) addActions(sub->actions());
    reachable.insert(32821);
  }
  ASSERT_NE(PianoRollOn(score), nullptr);
  collect("piano roll");
  {
    auto* karaoke = KaraokeOn(score);
    ASSERT_NE(karaoke, nullptr);
    collect("karaoke window");
    karaoke->GetParentFrame()->close();
    Pump(50);
  }
  ASSERT_NE(EventListOn(score), nullptr);
  collect("event list");
  ASSERT_NE(MidiOnlySong(), nullptr);
  collect("song overview");
  ASSERT_NE(TwoPageImage(true), nullptr);
  walk("image window");
  for (UINT id : m_walker.PopupCommands()) reachable.insert(id);
  // The editing keys of the score window.
  for (int key = 1; key <= 0x7F; ++key)
    for (const auto& [shift, ctrl] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}})
      if (UINT id = edit_keys::CommandOfKey(key, shift, ctrl)) reachable.insert(id);
  for (const edit_keys::TransportKey& k : edit_keys::kTransportKeys) reachable.insert(k.command);
  for (const auto& [id, button] : kSentByDialogButtons) reachable.insert(id);
  // The task window's buttons, and the recent files' slots of the File menu.
  for (int button = 0; button < CTaskDlgModel::kButtons; ++button)
    reachable.insert(CTaskDlgModel::CommandOf(CTaskDlgModel::kFirstButton + button));
  for (UINT id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_LAST; ++id) reachable.insert(id);

  EXPECT_GT(handled.size(), 100u);
  for (const auto& [id, kind] : handled) {
    if (reachable.count(id) || cant::shell::IsCommandWithoutAction(id) || kTakenWithoutPlace.count(id)) continue;
    ADD_FAILURE() << kind << " takes " << id << " (\"" << cant::shell::CommandLabel(id)
                  << "\"), which no menu, bar, pop-up or key sends";
  }
  // The lists stay true: what they name is taken, and what has no place has none.
  for (const auto& [id, what] : kTakenWithoutPlace) {
    EXPECT_TRUE(handled.count(id)) << id << " (" << what << ") is listed, but no window takes it";
    EXPECT_FALSE(reachable.count(id)) << id << " (" << what << ") has a place now: strike it from the list";
  }
  for (const auto& [id, what] : kSentByDialogButtons) EXPECT_TRUE(handled.count(id)) << id << " (" << what << ")";
}

// The Quick Reference Guide lists the commands and keys of the command table, and its text
// names commands and keys too: each one must be offered by the window in some state.
TEST_F(CommandWalkTest, TheGuideNamesOnlyCommandsAndKeysTheWindowOffers) {
  std::set<UINT> offered;
  std::set<std::string> keys;
  // (`skipInert`: a window that enables commands the guide leaves out because they have no
  // action.)
  const auto collect = [&](bool skipInert = false) {
    for (const CommandWalker::Result& r : m_walker.States()) {
      if (!r.enabled || (skipInert && cant::shell::IsCommandWithoutAction(r.id))) continue;
      offered.insert(r.id);
      if (QAction* a = Frame()->FindAction(r.id))
        for (const QKeySequence& k : a->shortcuts()) keys.insert(k.toString().toStdString());
    }
  };
  const auto choose = [&](UINT id) {
    EXPECT_TRUE(m_walker.Choose(id)) << id;
    collect();
  };
  // The state of one command only, in a window whose other commands the guide leaves out.
  const auto collectOne = [&](UINT id) {
    for (const CommandWalker::Result& r : m_walker.States())
      if (r.enabled && r.id == id) offered.insert(id);
  };
  collect();
  CCantorelle4Doc* score = ConvertedScore();
  ASSERT_NE(score, nullptr);
  collect();
  // Coloured voices (mode 1) offer the voice menu; the notes copied, Paste Replace.
  cant::GetAppProperties()->SetDword(160, 1);
  collect();
  for (UINT id : {UINT{57642}, ID_EDIT_COPY}) EXPECT_TRUE(m_walker.Choose(id)) << id;
  collect();
  // Print preview: its bar and the View menu's entry for that bar; Main View leaves it.
  EXPECT_TRUE(m_walker.Choose(ID_PRINT_PREVIEW));
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutPrintPreview);
  collect(true);
  EXPECT_TRUE(offered.count(ID_VIEW_PRINT_PREVIEW_TOOLBAR));
  EXPECT_TRUE(m_walker.Choose(ID_RETURN_TO_MAIN_VIEW));
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutScore);
  ASSERT_NE(PianoRollOn(score), nullptr);
  collect();
  // While the score plays, the transport's To beginning and Stop act on it.
  choose(ID_TRANSPORT_PLAY_PAUSE);
  ASSERT_TRUE(score->GetMidi()->IsPlaying());
  for (UINT id : {ID_TRANSPORT_TO_BEGINNING, ID_TRANSPORT_STOP}) EXPECT_TRUE(offered.count(id)) << id;
  choose(ID_TRANSPORT_TO_BEGINNING);
  EXPECT_FALSE(score->GetMidi()->IsPlaying()) << "back at the beginning, ready to play again";
  choose(ID_TRANSPORT_PLAY_PAUSE);
  ASSERT_TRUE(score->GetMidi()->IsPlaying());
  choose(ID_TRANSPORT_STOP);
  EXPECT_FALSE(score->GetMidi()->IsPlaying());
  // Notes marked to scale, copied to paste.
  choose(57642);
  choose(ID_EDIT_COPY);
  // The karaoke window's options, then back to the piano roll.
  {
    auto* karaoke = KaraokeOn(score);
    ASSERT_NE(karaoke, nullptr);
    collect();
    karaoke->GetParentFrame()->close();
    Pump(50);
  }
  // MIDI input: a new song armed to record, which Record of the transport disarms.
  const auto& songs = m_app->GetTemplate(kMidiOverviewTemplate)->GetDocuments();
  const size_t songsBefore = songs.size();
  EXPECT_TRUE(m_walker.Choose(ID_MIDI_INPUT));
  ASSERT_EQ(songs.size(), songsBefore + 1);
  auto* song = dynamic_cast<CCantorelle4Doc*>(songs.back().get());
  ASSERT_NE(song, nullptr);
  EXPECT_TRUE(song->IsRecordingArmed());
  collectOne(ID_TRANSPORT_RECORD);
  EXPECT_TRUE(offered.count(ID_TRANSPORT_RECORD));
  EXPECT_TRUE(m_walker.Choose(ID_TRANSPORT_RECORD));
  EXPECT_FALSE(song->IsRecordingArmed());
  song->OnCloseDocument();
  Pump(30);
  // New MIDI: the same empty song, not armed.
  EXPECT_TRUE(m_walker.Choose(ID_FILE_NEW_MIDI));
  ASSERT_EQ(songs.size(), songsBefore + 1);
  song = dynamic_cast<CCantorelle4Doc*>(songs.back().get());
  ASSERT_NE(song, nullptr);
  EXPECT_NE(song->GetMidi(), nullptr);
  EXPECT_FALSE(song->IsRecordingArmed());
  song->OnCloseDocument();
  Pump(30);
  ASSERT_NE(TwoPageImage(true), nullptr);
  collect();
  // A selection to cut and copy, a copy to paste, an edit to undo and redo, a grey page.
  for (UINT id : {UINT{57642}, ID_EDIT_COPY, ID_IMAGE_INVERT, ID_EDIT_UNDO, ID_NEXT_PAGE}) choose(id);
#ifdef TEST_PLUGIN_FULL
  // A VST instrument player plays (the test plug-in), whose editor the window system can
  // show.
  {
    struct EditorWindow : cant::vst::IVstWindow {
      void Show(std::optional<int>) override { shown = true; }
      void Hide() override { shown = false; }
      bool IsVisible() const override { return shown; }
      bool shown = false;
    };
    cant::vst::VstWindowFactory windows;
    windows.editorsAvailable = [] { return true; };
    windows.editor = [](cant::vst::CVstPlugin&, cant::vst::CVstWndListener*) {
      return std::unique_ptr<cant::vst::IVstWindow>(new EditorWindow());
    };
    cant::vst::SetVstWindowFactory(windows);
    cant::GetAppProperties()->SetString(cant::vst::kPluginChainSetting, std::string(TEST_PLUGIN_FULL) + "\n");
    cant::vst::CNativeSoundsPlayer player;
    ASSERT_TRUE(player.Start());
    collect();
    player.Stop();
    cant::vst::SetVstWindowFactory({});
  }
#endif
  // A song without a score: the recording commands of such a song (its commands without an
  // action are left out).
  ASSERT_NE(MidiOnlySong(), nullptr);
  collect(true);
  // A song to record into from the keyboard, which can become a score.
  EXPECT_TRUE(m_walker.Choose(ID_MIDI_INPUT));
  collect(true);

  const std::string source = ReadFileBytes(fs::path(CANTORELLE_SOURCE_DIR) / "data/help/quick-reference.html");
  ASSERT_TRUE(cant::shell::HasCommandsMarker(source));
  const std::string guide = cant::shell::ExpandGuide(source);

  // The generated list.
  const std::vector<UINT> listed = cant::shell::GuideCommands();
  EXPECT_GT(listed.size(), 20u);
  for (UINT id : listed)
    EXPECT_TRUE(offered.count(id)) << "the guide lists \"" << cant::shell::CommandLabel(id) << "\" (" << id
                                   << "), which no window offers";
  // Every command of the menus and bars that some window offers is in the list.
  for (int kind = 0; kind < cant::shell::kMenuKindCount; ++kind)
    for (const cant::shell::MenuLayout& m : cant::shell::MenusOf(static_cast<cant::shell::MenuKind>(kind)))
      for (UINT id : cant::shell::MenuCommands(m))
        if ((id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_LAST) && offered.count(id)) {
          EXPECT_NE(std::find(listed.begin(), listed.end(), id), listed.end()) << "missing from the guide: " << id;
        }
  for (const cant::shell::BarLayout& b : cant::shell::MainBars())
    for (const cant::shell::BarButton& button : b.buttons)
      if (offered.count(button.id)) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), button.id), listed.end()) << "missing: " << button.id;
      }

  // Keys named anywhere in the guide.
  const QRegularExpression keySpan("<span class=\"key\">([^<]*)</span>");
  const QRegularExpression keyLike("^((Ctrl|Shift|Alt)\\+)*(F[0-9]+|[A-Z0-9]|Del|Esc|Enter|Tab)$");
  int keysNamed = 0;
  for (auto it = keySpan.globalMatch(QString::fromStdString(guide)); it.hasNext();) {
    const QString key = it.next().captured(1);
    if (!keyLike.match(key).hasMatch()) continue;  // file names, extensions, command lines
    ++keysNamed;
    EXPECT_TRUE(keys.count(key.toStdString())) << "the guide names the key " << key.toStdString()
                                               << ", which no offered command has";
  }
  EXPECT_GE(keysNamed, 5);

  // Command names in bold in the text: a name of the command table must be an offered command.
  std::map<std::string, UINT> byLabel;
  for (const auto& [id, text] : cant::shell::CommandTexts()) byLabel.emplace(cant::shell::CommandLabel(id), id);
  const QRegularExpression bold("<b>([^<]*)</b>");
  for (auto it = bold.globalMatch(QString::fromStdString(guide)); it.hasNext();) {
    const std::string name = it.next().captured(1).toStdString();
    auto found = byLabel.find(name);
    if (found == byLabel.end()) continue;
    bool anyOffered = false;
    for (const auto& [id, text] : cant::shell::CommandTexts())
      if (cant::shell::CommandLabel(id) == name) anyOffered = anyOffered || offered.count(id) != 0;
    EXPECT_TRUE(anyOffered) << "the guide names \"" << name << "\", which no window offers";
  }
}

// The guide gives each main task a page of its own: entering notes, the palettes, playback,
// recognition and the MIDI editor (where a MIDI file opens).
TEST(QuickReferenceGuide, EachMainTaskHasItsOwnPage) {
  const std::string guide = ReadFileBytes(fs::path(CANTORELLE_SOURCE_DIR) / "data/help/quick-reference.html");
  for (const char* task : {"Entering and editing notes", "The palettes", "Playback", "Scanning and recognition",
                           "The MIDI editor"}) {
    const size_t at = guide.find(std::string(". ") + task + "</h2>");
    ASSERT_NE(at, std::string::npos) << task;
    const size_t heading = guide.rfind("<h2", at);
    EXPECT_NE(guide.substr(heading, at - heading).find("page-break-before: always"), std::string::npos) << task;
  }
  // Opening a MIDI file gives a song in the MIDI editor, which Convert MIDI to RUZ... makes a score of.
  EXPECT_NE(guide.find("A MIDI file opens as a song in the MIDI editor"), std::string::npos);
}

}  // namespace
}  // namespace cant::test
