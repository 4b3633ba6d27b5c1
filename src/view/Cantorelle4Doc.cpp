#include "view/Cantorelle4Doc.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/StringTable.h"
#include "files/Recovery.h"
#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "files/ScoreOpen.h"
#include "midi/bridge/PerformanceStyles.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/EventAccess.h"
#include "platform/Paths.h"
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "undo/ScoreAtomOperation.h"
#include "score/tree/PlayOrder.h"
#include "score/tree/SystemManager.h"
#include "app/framework/CommandIds.h"
#include "playback/MidiIterators.h"
#include "playback/MidiPlayer.h"
#include "playback/TimerBinding.h"
#include "app/framework/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "midi/model/MidiStylesGroup.h"
#include "midi/toscore/MidiScoreCommand.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "files/musicxml/ScoreImport.h"
#include "files/older/LegacyScoreFile.h"
#include "view/DocumentSettings.h"
#include "view/palettes/PaletteManager.h"
#include "view/RecognizeCommand.h"

namespace fs = std::filesystem;

namespace {

// The order a score's part is performed in, as the player walks it: the first run of marked
// bars once, else every bar with its repeats, endings and jumps unfolded. Null for a part
// without a score part (a song read from a MIDI file plays as it stands).
class CScorePartPlayOrder : public IPlayOrder {
 public:
  explicit CScorePartPlayOrder(const CMidiPart& part) {
    CPlayOrder order;
    part.GetPlayOrder(order);
    int32_t start = 0;
    for (int32_t i = 0; i < order.GetCount(); ++i) {
      CMidiSystem* system = order.GetMidiSystem(i);
      if (!system) continue;
      m_entries.push_back({system, start});
      start = static_cast<int32_t>(std::min<int64_t>(int64_t{start} + std::max(system->GetLengthTicks(), 0), INT32_MAX));
    }
    m_length = start;
  }
  bool IsEmpty() const { return m_entries.empty(); }
  int32_t GetEntryCount() const override { return static_cast<int32_t>(m_entries.size()); }
  CMidiSystem* GetEntrySystem(int32_t index) const override {
    return index >= 0 && index < GetEntryCount() ? m_entries[static_cast<size_t>(index)].system : nullptr;
  }
  int32_t GetEntryStart(int32_t index) const override {
    return index >= 0 && index < GetEntryCount() ? m_entries[static_cast<size_t>(index)].start : m_length;
  }
  int32_t GetPlayedLength() const override { return m_length; }

 private:
  struct Entry {
    CMidiSystem* system;
    int32_t start;
  };
  std::vector<Entry> m_entries;
  int32_t m_length = 0;
};

IPlayOrder* MakeScorePartPlayOrder(CMidiPart* part) {
  if (!part || !part->GetScorePart()) return nullptr;
  auto order = std::make_unique<CScorePartPlayOrder>(*part);
  return order->IsEmpty() ? nullptr : order.release();
}


constexpr UINT kSetLastScoreFile = 265;
constexpr UINT kSetLastFolder = 266;
constexpr UINT kSetRecognitions = 144;

CCantorelle4Doc::ContentMaker& NewScoreMaker() {
  static CCantorelle4Doc::ContentMaker maker;
  return maker;
}
CCantorelle4Doc::ContentMaker& RecognitionMaker() {
  static CCantorelle4Doc::ContentMaker maker = cant::view::RecognizeToNewScore;
  return maker;
}
CCantorelle4Doc::ContentMaker& StructureMaker() {
  static CCantorelle4Doc::ContentMaker maker;
  return maker;
}
CCantorelle4Doc::ContentMaker& DrumPatternMaker() {
  static CCantorelle4Doc::ContentMaker maker;
  return maker;
}
CCantorelle4Doc::ContentMaker& DrumTemplateMaker() {
  static CCantorelle4Doc::ContentMaker maker;
  return maker;
}
CCantorelle4Doc::ViewCloser g_viewCloser = nullptr;
bool (*g_pluginOutput)() = nullptr;
CCantorelle4Doc::IMidiCompanions* g_companions = nullptr;
CCantorelle4Doc::IRecordingServices* g_recording = nullptr;
bool (*g_jukeboxPlaying)() = nullptr;
CCantorelle4Doc::TransportHintSink g_transportSink = nullptr;
// The hint that tells of a change of playing, pausing or recording.
constexpr int32_t kHintTransport = 13;
// The hint that lights or darkens a sounding note.
constexpr int32_t kHintPlayHighlight = 1;
// The hint of a play start moved to the beginning.
constexpr int32_t kHintPlayStart = 12;
// The recorder's list value of a track recorded as it is played.
constexpr int32_t kRecordAsPlayed = 128;


// Clears a flag for the length of a scope and puts its old value back on every way out.
class CFlagGuard {
 public:
  explicit CFlagGuard(bool& flag) : m_flag(flag), m_old(flag) { m_flag = false; }
  ~CFlagGuard() { Release(); }
  // Gives the flag its old value back before the guard's end.
  void Release() {
    if (m_released) return;
    m_released = true;
    m_flag = m_old;
  }
  CFlagGuard(const CFlagGuard&) = delete;
  CFlagGuard& operator=(const CFlagGuard&) = delete;

 private:
  bool& m_flag;
  bool m_old;
  bool m_released = false;
};

DWORD RequestFlags() { return g_app ? g_app->GetRequestFlags() : 0; }
void ClearRequestFlags(DWORD bits) {
  if (g_app) g_app->SetRequestFlags(g_app->GetRequestFlags() & ~bits);
}

void AddToAppCounter(UINT id) {
  if (IPropertiesOwner* app = cant::GetAppProperties()) app->SetInt(id, app->GetInt(id) + 1);
}

// The text after the last ".", in lower case; the whole path when there is none.
std::string LowerExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The score file being read, for messages that name it.
std::string& FileBeingReadPath() {
  static std::string path;
  return path;
}

class FileBeingRead {
 public:
  explicit FileBeingRead(const std::string& path) : m_old(FileBeingReadPath()) { FileBeingReadPath() = path; }
  ~FileBeingRead() { FileBeingReadPath() = m_old; }
  FileBeingRead(const FileBeingRead&) = delete;
  FileBeingRead& operator=(const FileBeingRead&) = delete;

 private:
  std::string m_old;
};

}  // namespace

const std::string& CCantorelle4Doc::GetFileBeingRead() { return FileBeingReadPath(); }

void CCantorelle4Doc::SetNewScoreMaker(ContentMaker maker) { NewScoreMaker() = std::move(maker); }
bool CCantorelle4Doc::HasNewScoreMaker() { return static_cast<bool>(NewScoreMaker()); }
void CCantorelle4Doc::SetRecognitionMaker(ContentMaker maker) { RecognitionMaker() = std::move(maker); }
void CCantorelle4Doc::SetScoreStructureMaker(ContentMaker maker) { StructureMaker() = std::move(maker); }
void CCantorelle4Doc::SetDrumPatternMaker(ContentMaker maker) { DrumPatternMaker() = std::move(maker); }
void CCantorelle4Doc::SetDrumTemplateMaker(ContentMaker maker) { DrumTemplateMaker() = std::move(maker); }
void CCantorelle4Doc::SetViewCloser(ViewCloser closer) { g_viewCloser = closer; }
void CCantorelle4Doc::SetPluginOutputQuery(bool (*query)()) { g_pluginOutput = query; }
void CCantorelle4Doc::SetMidiCompanions(IMidiCompanions* companions) { g_companions = companions; }
CCantorelle4Doc::IMidiCompanions* CCantorelle4Doc::GetMidiCompanions() { return g_companions; }
void CCantorelle4Doc::SetRecordingServices(IRecordingServices* services) { g_recording = services; }
void CCantorelle4Doc::SetJukeboxQuery(bool (*query)()) { g_jukeboxPlaying = query; }
void CCantorelle4Doc::SetTransportHintSink(TransportHintSink sink) { g_transportSink = sink; }

CCantorelle4Doc::CCantorelle4Doc() : m_autosave(nullptr, cant::GetAppProperties()) {
  DocumentPreferencesTable(*this);
  SetPlayOrderProvider(&MakeScorePartPlayOrder);
  m_autosave.SetOwner(this);
  // Every step filed, undone or redone counts toward the crash copy, whatever the score
  // came from.
  m_undoHistory.SetDocument(this);
  MapDocumentCommands();
}

void CCantorelle4Doc::MapDocumentCommands() {
  // Every score can be saved, whatever it came from; a song without a score cannot.
  MapCommand(ID_FILE_SAVE, [this](UINT) { DoFileSave(); }, [this](CCmdUI& ui) { ui.Enable(m_score != nullptr); });
  MapCommand(ID_FILE_SAVE_AS, [this](UINT) { DoFileSaveAs(); },
             [this](CCmdUI& ui) { ui.Enable(m_score != nullptr); });
  MapCommand(ID_CONVERT_MIDI_TO_RUZ, [this](UINT) { OnConvertMidiToScore(); },
             [this](CCmdUI& ui) { ui.Enable(CanConvertMidiToScore(m_midi.get(), m_score.get())); });
  // Transport: the menu's and the keys' commands and the mini console's buttons, each on
  // while it has something to act on.
  for (UINT id : {ID_PLAY_PAUSE, ID_PLAY_PAUSE_KEY, ID_TRANSPORT_PLAY_PAUSE})
    MapCommand(id, [this](UINT) { OnPlayPause(); }, [this](CCmdUI& ui) { ui.Enable(CanPlayPause()); });
  for (UINT id : {ID_STOP, ID_TRANSPORT_STOP})
    MapCommand(id, [this](UINT) { OnStop(); }, [this](CCmdUI& ui) { ui.Enable(CanStop()); });
  for (UINT id : {ID_REWIND, ID_TRANSPORT_TO_BEGINNING})
    MapCommand(id, [this](UINT) { OnRewind(); }, [this](CCmdUI& ui) { ui.Enable(CanRewind()); });
  MapMidiDocumentCommands();
  MapCommand(ID_TRANSPORT_RECORD, [this](UINT) { OnRecord(); },
             [this](CCmdUI& ui) { ui.Enable(CanUseTransport() && m_recordView); });
  MapCommand(
      ID_SET_PLAY_RANGE,
      [this](UINT) {
        if (!m_midi || !g_companions) return;
        if (g_companions->HasPlayRangeDialog()) g_companions->RetargetPlayRangeDialog(m_midi.get());
        else g_companions->ShowPlayRangeDialog(m_midi.get());
      },
      [this](CCmdUI& ui) { ui.Enable(CanUseTransport() && g_companions); });
  // Swing and Randomizer toggle their setting and apply it to the song's styles.
  for (const auto& [command, setting] : {std::pair{ID_SWING, doc_setting::kSwing},
                                         std::pair{ID_RANDOMIZER, doc_setting::kRandomizer}}) {
    const UINT id = setting;
    MapCommand(
        command,
        [this, id](UINT) {
          if (!m_midi) return;
          SetPrefBool(id, !GetPrefBool(id));
          ApplyPlaybackStyles();
          UpdateAllViews(nullptr);
        },
        [this, id](CCmdUI& ui) {
          ui.Enable(HasOwnScore() && HasOwnMidi());
          ui.SetCheck(HasOwnMidi() && GetPrefBool(id));
        });
  }
}

void CCantorelle4Doc::LetCompanionsGo() {
  if (!g_companions) return;
  // The console and the play-range dialog let go of the song before it goes. The dialog
  // stays when another document is active: that document's activation re-targets it.
  if (m_midi && g_companions->GetConsoleMidi() == m_midi.get()) g_companions->DestroyConsole();
  if (g_companions->HasPlayRangeDialog()) {
    CView* active = GetAppActiveView();
    CDocument* activeDoc = active ? active->GetDocument() : nullptr;
    if (!activeDoc || activeDoc == this) g_companions->ClosePlayRangeDialog();
  }
}

CCantorelle4Doc::~CCantorelle4Doc() {
  g_paletteManager.ReleaseViewState(&m_paletteState);
  ReleaseRecoveredCopy();
  LetCompanionsGo();
  // The pair is unlinked on both sides first, so neither keeps pointing at the other; then the
  // MIDI form goes before the score (its program changes name instruments the score's staves
  // own), then the transaction and the instruments.
  if (m_midi) m_midi->AttachScore(nullptr);
  m_midi.reset();
  m_score.reset();
  m_transaction.reset();
  if (m_instruments) m_instruments->DeleteAll();
  m_instruments.reset();
}

// ---- Framework entries ---------------------------------------------------------------------

void CCantorelle4Doc::DeleteContents() {
  LetCompanionsGo();
  if (m_midi) m_midi->AttachScore(nullptr);
  m_midi.reset();
  m_score.reset();
}

void CCantorelle4Doc::CreateTransaction() {
  m_transaction = std::make_unique<CUndoTransaction>(this, &m_undoHistory, &m_objectIdCounter);
}

void CCantorelle4Doc::ClearRecordingMembers() {
  m_recordView = nullptr;
  m_secondRecordView = nullptr;
  m_recordOption = 0;
  m_drumKitInput = false;
  m_stepRecordMode = false;
  m_recordNewTrackOnPlay = false;
}

void CCantorelle4Doc::CreateMidiForScore() {
  m_midi = std::make_unique<CMidi>();
  m_midi->SetDocument(this);
  m_score->SetMidi(m_midi.get());
  // The song is the score's MIDI form: what plays and what the MIDI views show.
  BuildMidiFromScore(m_score.get(), m_midi.get());
}

CScore* CCantorelle4Doc::EnsureScore() {
  if (!m_score) {
    m_score = std::make_unique<CScore>();
    m_score->SetDocument(this);
  }
  if (!m_transaction) CreateTransaction();
  return m_score.get();
}

void CCantorelle4Doc::LayoutAll() {
  if (m_score) LayOutScore(*m_score);
}

bool CCantorelle4Doc::OnOpenDocument(const std::string& path) {
  CFlagGuard ready(m_ready);
  DeleteContents();
  if (g_app) {
    if (CView* first = GetFirstView()) (void)first;  // the main frame learns its active score view on activation
  }
  m_instruments = std::make_unique<CMidiInstrumentList>(this);
  if (RequestFlags() & REQ_LOAD_RECOVERY) m_fromRecoveryFile = true;

  const std::string ext = LowerExtension(path);
  if (ext == "mid" || ext == "midi" || ext == "rmi") {
    CreateTransaction();
    m_midi = std::make_unique<CMidi>();
    m_midi->SetDocument(this);
    CMidiFileReader reader(path);
    if (!reader.ReadFile(m_midi.get())) {
      cant::fw::ShowMessageBox(reader.GetOpenErrorMessage(), cant::fw::MB_OK | cant::fw::MB_ICONSTOP,
                               CMidiFileReader::GetOpenErrorCaption());
      m_midi.reset();
      return false;
    }
    // A track the reader had to leave out is told once the song is there.
    if (const std::string warning = reader.GetWarningMessage(); !warning.empty())
      cant::fw::ShowMessageBox(warning, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, CMidiFileReader::GetOpenErrorCaption());
    // The playback console opens with the MIDI views of the MIDI editor.
  } else if (ext == "ruz") {
    InstallLegacyScoreReader();
    EnsureScore();
    {
      FileBeingRead reading(path);
      ScoreFileReading read;
      if (!ReadScoreFile(*m_score, this, this, path, read)) {
        m_score.reset();
        return false;
      }
    }
    // A crash copy is no file of the user's: it is neither the last score nor the source.
    if (!m_fromRecoveryFile) {
      m_sourcePath = path;
      m_ownFile = path;
      if (IPropertiesOwner* app = cant::GetAppProperties()) app->SetString(kSetLastScoreFile, path);
    }
    if (!(RequestFlags() & REQ_QUIET_IMAGE_ASSOCIATIONS)) {
      // Pages left out for the memory their images would take are told as such: their files
      // are where the score says, so associating them again would not help.
      int32_t leftOut = 0;
      bool otherwiseLoaded = true;
      for (const CPart* part : m_score->GetParts()) {
        const CPartPageImageList& images = part->GetPageImages();
        leftOut += images.CountOverBudget();
        for (int32_t slot = 0; slot < images.GetCount(); ++slot)
          if (const CPartPageImage* image = images.GetImage(slot); image && !image->IsLoaded() && !image->IsOverBudget())
            otherwiseLoaded = false;
      }
      if (leftOut > 0)
        cant::fw::ShowMessageBox(
            cant::FormatString("The page images of this score would take more than %1 MB of memory: "
                               "%2 page images were not loaded, and their pages are shown without their image.",
                               {std::to_string(CPartPageImageList::GetMemoryBudget() >> 20), std::to_string(leftOut)}),
            cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
      if (!otherwiseLoaded)
        cant::fw::ShowMessageBox(cant::LoadString(CScore::kMessageInvalidImages),
                                 cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
    }
    CreateMidiForScore();
    LayOutOpenedScore(*m_score, [this, &path] {
      m_midi->FlushPendingUpdates(true);
      SetMainFrameDocumentMode(1, false);
      // The view may have been activated before the file was read: the tools it keeps come now.
      g_paletteManager.StateLoaded(&m_paletteState);
      const size_t slash = path.find_last_of('/');
      if (IPropertiesOwner* app = cant::GetAppProperties(); app && !m_fromRecoveryFile)
        app->SetString(kSetLastFolder, slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1));
    });
  } else if (const ScoreFileType type = ScoreFileTypeOf(path);
             type == ScoreFileType::MusicXml || type == ScoreFileType::Niff) {
    if (!ImportForeignScore(path, type == ScoreFileType::Niff)) return false;
  } else if (type == ScoreFileType::CompressedMusicXml) {
    // (Also a compressed file under an uncompressed file's name.)
    cant::fw::ShowMessageBox("The file\n" + path +
                                 "\nis a compressed MusicXML file (.mxl), which is not read. Save it as "
                                 "uncompressed MusicXML (.xml or .musicxml) and open that file.",
                             cant::fw::MB_OK | cant::fw::MB_ICONSTOP);
    return false;
  } else {
    // Any other name is refused silently.
    return false;
  }
  ClearRecordingMembers();
  return true;
}

bool CCantorelle4Doc::ImportForeignScore(const std::string& path, bool niff) {
  EnsureScore();
  // NIFF is read on this thread: the wait cursor shows for the whole import.
  const bool cursor = niff && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (cursor) QApplication::setOverrideCursor(Qt::WaitCursor);
  ScoreFileReading read;
  const bool ok = ReadScoreFile(*m_score, this, this, path, read);
  if (cursor) QApplication::restoreOverrideCursor();
  std::string& cause = read.cause;
  const std::vector<std::string>& notices = read.notices;
  const std::string& details = read.details;
  const uint32_t message = read.niffMessage;
  // The NIFF reader's messages name the file themselves, each with its own icon.
  const auto showNiffMessage = [&] {
    const int32_t kind = cause.empty() ? 1 : NiffMessageKind(message);
    cant::fw::ShowMessageBox(cause.empty() ? "The file\n" + path + "\ncould not be opened as a score." : cause,
                             cant::fw::MB_OK | (kind == 2   ? cant::fw::MB_ICONSTOP
                                                : kind == 1 ? cant::fw::MB_ICONINFORMATION
                                                            : 0u));
  };
  if (!ok) {
    if (niff) {
      showNiffMessage();
    } else {
      cant::fw::ShowMessageBox("The file\n" + path + "\ncould not be opened as a score: " +
                                   (cause.empty() ? std::string("it holds no score") : cause) + ".",
                               cant::fw::MB_OK | cant::fw::MB_ICONSTOP);
    }
    m_score.reset();
    return false;
  }
  CreateMidiForScore();
  LayOutOpenedScore(*m_score, [this] {
    m_midi->FlushPendingUpdates(true);
    SetMainFrameDocumentMode(1, false);
  });
  // A file whose graphical data ends early keeps the systems read before it, and says so.
  if (niff && message != 0) showNiffMessage();
  // What the import had to change to fit the score, in one message; where a change happened in
  // more places than the message names, the details list every place.
  if (!notices.empty()) {
    std::string text = "The file\n" + path + "\nwas opened with these changes:\n";
    for (const std::string& notice : notices) text += "\n" + notice;
    if (!details.empty()) text += "\n\nShow Details lists every place.";
    cant::fw::ShowDetailedMessageBox(text, details, cant::fw::MB_OK | cant::fw::MB_ICONINFORMATION);
  }
  return true;
}

bool CCantorelle4Doc::OnNewDocument() {
  CFlagGuard ready(m_ready);
  if (!CDocument::OnNewDocument()) return false;
  m_instruments = std::make_unique<CMidiInstrumentList>(this);
  CreateTransaction();
  const DWORD request = RequestFlags();
  bool result = false;
  if (request & REQ_RECOGNIZE) {
    ClearRequestFlags(REQ_RECOGNIZE);
    result = RecognitionMaker() && RecognitionMaker()(*this);
    m_createdByRecognition = true;
    g_paletteManager.SetModeFlags(palette_mode::kAutoBeaming | palette_mode::kAutoSpacing, 0);
    if (result) AddToAppCounter(kSetRecognitions);
  } else if ((request & REQ_CONVERT_MIDI) && !(request & REQ_SCORE_STRUCTURE)) {
    result = NewFromMidiConversion();
  } else if ((request & REQ_DRUM_PATTERN) && !(request & REQ_SCORE_STRUCTURE) && DrumPatternMaker()) {
    ClearRequestFlags(REQ_DRUM_PATTERN | REQ_DRUM_TEMPLATE);
    result = DrumPatternMaker()(*this);
  } else if ((request & REQ_SCORE_STRUCTURE) && StructureMaker()) {
    result = NewFromScoreStructure();
  } else if (request & (REQ_SCORE_STRUCTURE | REQ_CONVERT_MIDI | REQ_LOAD_RECOVERY | REQ_NEW_MIDI | REQ_DRUM_PATTERN)) {
    // Score structures, MIDI conversion, recovery and MIDI songs come with their own issues;
    // their bits are one-shot and do not outlive this request.
    ClearRequestFlags(REQ_SCORE_STRUCTURE | REQ_CONVERT_MIDI | REQ_NEW_MIDI | REQ_MIDI_INPUT | REQ_DRUM_PATTERN |
                      REQ_DRUM_TEMPLATE);
    if ((request & REQ_NEW_MIDI) && !(request & (REQ_SCORE_STRUCTURE | REQ_CONVERT_MIDI | REQ_LOAD_RECOVERY)))
      result = NewEmptyMidi((request & REQ_MIDI_INPUT) == REQ_MIDI_INPUT) != 0;
  } else {
    ClearRequestFlags(REQ_DRUM_TEMPLATE);
    const bool drums = (request & REQ_DRUM_TEMPLATE) && DrumTemplateMaker();
    if (drums ? !DrumTemplateMaker()(*this) : (!NewScoreMaker() || !NewScoreMaker()(*this))) return false;
    ResetToDefaults();
    LoadFromProfile();
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kAutoBeaming);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kAutoSpacing);
    result = true;
  }
  if (!result) return false;
  if (m_score && !m_midi) {
    CreateMidiForScore();
    ClearRecordingMembers();
  }
  if (m_score) LayoutAll();
  // A recognised or converted score cost the user a run: it is unsaved work from its first
  // moment (closing asks to save it) and gets its crash copy at once.
  if (m_score && (m_createdByRecognition || (request & REQ_CONVERT_MIDI))) {
    // A recognised score's Save As starts beside its first page image.
    std::string image;
    int32_t page = 0;
    if (m_createdByRecognition && !m_score->GetParts().empty() && m_score->GetParts().front()->GetPageImage(0, image, page))
      m_sourcePath = image;
    SetModifiedFlag(true);
    // The document is whole now: the copy is written at once.
    ready.Release();
    m_autosave.SaveNowIfOn();
  }
  return true;
}

bool CCantorelle4Doc::NewFromMidiConversion() {
  // The bit is one-shot: the next File New shows the New dialog again, whatever happens.
  ClearRequestFlags(REQ_CONVERT_MIDI);
  EnsureScore();
  // The conversion counts itself (setting 145) when it finishes.
  if (::NewFromMidiConversion(*m_score) != 1) return false;
  return true;
}

bool CCantorelle4Doc::NewFromScoreStructure() {
  ClearRequestFlags(REQ_SCORE_STRUCTURE);
  EnsureScore();
  const bool built = StructureMaker()(*this);
  if (built) {
    LayoutAll();
    m_score->RepaginateAll();
    m_score->RepaginateAll();
  }
  return built;
}

bool CCantorelle4Doc::InitFromPart(CCantorelle4Doc* source, const CPart* part) {
  CFlagGuard ready(m_ready);
  if (!source || !source->m_score) return false;
  m_instruments = std::make_unique<CMidiInstrumentList>(this);
  m_score = source->m_score->Clone(this, part);
  if (!m_score) return false;
  RuzStreamWriter writer;
  source->WriteToRuz(writer);
  std::unique_ptr<RuzStreamReader> reader = RuzStreamReader::FromWriter(writer, this);
  ReadFromRuz(*reader);
  CreateMidiForScore();
  CreateTransaction();
  LayoutAll();
  return true;
}

namespace {
// The same file, also through another spelling of its path or a link.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}
}  // namespace

CDocument* CCantorelle4Doc::FindOtherWindowOf(const std::string& path) const {
  CWinApp* app = CWinApp::Get();
  if (!app || path.empty()) return nullptr;
  for (const auto& t : app->GetTemplates())
    for (const auto& d : t->GetDocuments())
      if (d.get() != this && SameFile(d->GetPathName(), path)) return d.get();
  return nullptr;
}

bool CCantorelle4Doc::OnSaveDocument(const std::string& path) {
  if (!m_score) return false;
  // A file another window shows is never replaced behind that window's back.
  if (FindOtherWindowOf(path)) {
    cant::fw::ShowMessageBox("The file\n" + path +
                                 "\nis open in another window, so it was not replaced. Close that window first "
                                 "or save under another name.",
                             cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
    return false;
  }
  // What saves killed midway left in this folder goes first.
  const size_t slash = path.find_last_of('/');
  RemoveStaleSaveTemporaries(slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1));
  // The file keeps the tools and palette places this score shows now.
  if (g_paletteManager.GetCurrentState() == &m_paletteState) g_paletteManager.SaveCurrentViewState();
  std::string message;
  if (SaveScoreFile(*m_score, path, &message)) return true;
  if (!message.empty()) cant::fw::ShowMessageBox(message, cant::fw::MB_OK | cant::fw::MB_ICONSTOP);
  return false;
}

// A crash copy written while a worker job edits the score would be torn: a busy document
// skips it (the next edits write one).
void CCantorelle4Doc::CountAutosaveEdit() {
  if (!m_ready) return;
  SetModifiedFlag(true);
  m_autosave.CountEdit();
  ArmCrashCopyTimer();
}

void CCantorelle4Doc::ArmCrashCopyTimer() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (!m_crashCopyTimer) {
    // Made on the first edit: documents are built and edited on the user-interface thread.
    if (QThread::currentThread() != app->thread()) return;
    m_crashCopyTimer = std::make_unique<QTimer>();
    m_crashCopyTimer->setSingleShot(true);
    QObject::connect(m_crashCopyTimer.get(), &QTimer::timeout, m_crashCopyTimer.get(), [this] { OnCrashCopyPause(); });
  }
  // Each edit starts the pause again; an edit a job makes on its thread reaches the timer
  // through the event loop.
  const int64_t due = m_autosave.PauseCopyDueIn();
  QTimer* timer = m_crashCopyTimer.get();
  QMetaObject::invokeMethod(timer, [timer, due] {
    if (due < 0) timer->stop();
    else timer->start(static_cast<int>(due));
  });
}

void CCantorelle4Doc::OnCrashCopyPause() {
  if (m_autosave.SaveIfPaused() || m_autosave.IsFailing()) return;
  // An edit came in the meantime, or a job works on the score: another pause.
  const int64_t due = m_autosave.PauseCopyDueIn();
  if (due >= 0) m_crashCopyTimer->start(static_cast<int>(due > 0 ? due : m_autosave.GetPauseMs()));
}

void CCantorelle4Doc::StepFiled() {
  if (m_midi) m_midi->FlushPendingUpdates(true);
}

namespace {

// The bars the operations of a step touched: the bar of each operation on a bar or on
// something in it, every bar of a staff or bar column the operation works on as a whole.
void CollectTouchedBars(const COperation& op, IScorePathResolver* score, std::vector<CMeasure*>& bars) {
  auto add = [&bars](CMeasure* bar) {
    if (bar && std::find(bars.begin(), bars.end(), bar) == bars.end()) bars.push_back(bar);
  };
  if (const auto* step = dynamic_cast<const CMultiOperation*>(&op)) {
    for (size_t i = 0; i < step->GetCount(); ++i) CollectTouchedBars(*step->GetAt(i), score, bars);
    return;
  }
  const auto* atom = dynamic_cast<const CScoreAtomOperation*>(&op);
  if (!atom || !score) return;
  CScoreAtomOperation::PathObjects objects{};
  atom->ResolvePath(score, atom->GetPathIds(), objects);
  if (auto* bar = dynamic_cast<CMeasure*>(objects[CScoreAtomOperation::kMeasure])) {
    add(bar);
  } else if (auto* staff = dynamic_cast<CStaff*>(objects[CScoreAtomOperation::kStaff])) {
    for (CMeasure* m : staff->GetMeasures()) add(m);
  } else if (auto* column = dynamic_cast<CSystem*>(objects[CScoreAtomOperation::kSystem])) {
    for (CMeasure* m : column->GetMeasures()) add(m);
  }
}

}  // namespace

void CCantorelle4Doc::StepReplayed(const CMultiOperation& step) {
  if (!m_midi || !m_score) return;
  // Undo and redo run the operations alone, without what the edit did around them: the
  // touched bars' notes take their keys and times again and their bars are built again.
  std::vector<CMeasure*> bars;
  CollectTouchedBars(step, m_score.get(), bars);
  // The spanning marks of the touched staves take their notes again (a mark brought back
  // performs on them), as an edit's own pass does.
  std::vector<CStaff*> staves;
  for (CMeasure* bar : bars)
    if (CStaff* staff = bar->GetStaff(); staff && std::find(staves.begin(), staves.end(), staff) == staves.end())
      staves.push_back(staff);
  if (IStaffServices* services = GetStaffServices())
    for (CStaff* staff : staves) services->UpdateSpanningMarks(*staff);
  for (CMeasure* bar : bars) {
    for (CMeasureChunk* chunk : bar->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
        for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
          if (CDurationChunk* voice = event->GetVoiceChunk(slot)) voice->RefreshNotesMidi();
    bar->ComputeVerticalTimes(0);
    if (CMidiMeasure* midi = bar->GetMidiMeasure()) midi->QueueUpdate(false);
  }
  m_midi->FlushPendingUpdates(true);
}

bool CCantorelle4Doc::SaveToPath(const std::string& path) {
  return m_score && m_ready && !IsBusy() && SaveScoreFile(*m_score, path, nullptr);
}

bool CCantorelle4Doc::SaveCrashCopy(const std::string& path, std::string& why) {
  if (!m_score || !m_ready || IsBusy()) return false;
  if (SaveScoreFile(*m_score, path, &why)) return true;
  if (why.empty()) why = cant::LoadString(61701);
  return false;
}

void CCantorelle4Doc::CrashCopyWritten() { ReleaseRecoveredCopy(); }

void CCantorelle4Doc::CrashCopyFailed(const std::string& why, bool kept) {
  std::string text = "The crash copy of \"" + GetTitle() + "\" could not be written.\n" + why + "\n\n";
  text += kept ? "The crash copy written before is kept: after a crash it brings the score back as it was "
                 "then, without the edits made since."
               : "There is no crash copy of this score: a crash would lose it.";
  text += "\nYou are told this once; the copy is written again as soon as the score can be written.";
  // Told from the event loop: the edit that found it is still under way.
  if (QCoreApplication* app = QCoreApplication::instance())
    QTimer::singleShot(0, app, [text] {
      cant::fw::ShowMessageBox(text, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
    });
}

std::string CCantorelle4Doc::GetAutosaveScoreTitle() const { return m_score ? m_score->GetTitle() : std::string(); }

std::string CCantorelle4Doc::GetAutosaveSourcePath() const {
  return GetPathName().empty() ? m_sourcePath : GetPathName();
}

std::string CCantorelle4Doc::SaveDialogFolder() const {
  std::error_code ec;
  auto usable = [&ec](const std::string& folder) { return !folder.empty() && fs::is_directory(folder, ec); };
  if (!m_sourcePath.empty())
    if (const std::string folder = fs::path(m_sourcePath).parent_path().string(); usable(folder)) return folder;
  if (IPropertiesOwner* app = cant::GetAppProperties())
    if (std::string folder = app->GetString(kSetLastFolder); usable(folder)) {
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return folder;
    }
  if (const std::string folder = cant::DocumentsDir().string(); usable(folder)) return folder;
  return QDir::homePath().toStdString();
}

bool CCantorelle4Doc::SavesInPlace(const std::string& path) const {
  return !path.empty() && path == m_ownFile && LowerExtension(path) == "ruz";
}

namespace {
// A new score's default window title: "Untitled" and its number.
bool IsNumberedUntitled(const std::string& title) {
  const std::string untitled = cant::LoadString(24613) + " ";
  if (title.size() <= untitled.size() || title.compare(0, untitled.size(), untitled) != 0) return false;
  return std::all_of(title.begin() + static_cast<std::ptrdiff_t>(untitled.size()), title.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The title at the head of the score as a file name: no folder separators or control
// characters, no spaces at the ends; empty when the score has no title of its own.
std::string TitleAsFileName(const CScore* score) {
  std::string name = score ? score->GetTitle() : std::string();
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = ' ';
  const size_t first = name.find_first_not_of(" .");
  const size_t last = name.find_last_not_of(' ');
  if (first == std::string::npos) return {};
  name = name.substr(first, last - first + 1);
  if (name == cant::LoadString(24613)) return {};
  return name;
}
}  // namespace

std::string CCantorelle4Doc::GetSaveQuestionName() const {
  if (GetPathName().empty() && IsNumberedUntitled(GetTitle()))
    if (std::string title = TitleAsFileName(m_score.get()); !title.empty()) return title;
  return CDocument::GetSaveQuestionName();
}

std::string CCantorelle4Doc::SuggestedSaveName() const {
  std::string name = GetTitle();
  if (GetPathName().empty() && IsNumberedUntitled(name))
    if (std::string title = TitleAsFileName(m_score.get()); !title.empty()) name = title;
  // A score read from another format is offered under its own name with ".ruz".
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    const std::string ext = LowerExtension(name);
    if (ext == "xml" || ext == "musicxml" || ext == "nif" || ext == "mid" || ext == "midi" || ext == "kar")
      name.resize(dot);
  }
  if (LowerExtension(name) != "ruz") name += ".ruz";
  return name;
}

std::string CCantorelle4Doc::AskSavePath() {
  std::string filter;
  if (CDocTemplate* t = GetDocTemplate()) t->GetDocString(filter, CDocTemplate::filterName);
  if (filter.empty()) filter = "RUZ Files (*.ruz)";
  const std::string name = SuggestedSaveName();
  QWidget* parent = g_app ? static_cast<QWidget*>(g_app->GetMainFrame()) : nullptr;
  QFileDialog dialog(parent, "Save As", QString::fromStdString(SaveDialogFolder()));
  dialog.setObjectName("SaveAsDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString ruz = QString::fromStdString(filter);
  dialog.setNameFilters({ruz, "All Files (*)"});
  dialog.selectNameFilter(ruz);
  dialog.setDefaultSuffix("ruz");
  // The question comes from here, through the program's message box, for the name the dialog
  // settles on (the default suffix added).
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.selectFile(QString::fromStdString(name));
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    if (ConfirmReplace(chosen)) return chosen;
    dialog.selectFile(QString::fromStdString(fs::path(chosen).filename().string()));
  }
}

bool CCantorelle4Doc::ConfirmReplace(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
  const std::string name = fs::path(path).filename().string();
  return cant::fw::ShowMessageBox(name + " already exists.\nDo you want to replace it?",
                                  cant::fw::MB_YESNO | cant::fw::MB_ICONEXCLAMATION) == cant::fw::IDYES;
}

void CCantorelle4Doc::OnDocumentSaved(const std::string& path) {
  m_sourcePath = path;
  m_ownFile = path;
  if (IPropertiesOwner* app = cant::GetAppProperties()) {
    app->SetString(kSetLastScoreFile, path);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) app->SetString(kSetLastFolder, path.substr(0, slash + 1));
  }
  // The work is in the user's file now: the crash copy it was recovered from can go, and the
  // document's own copy is labelled with its new name.
  ReleaseRecoveredCopy();
  m_autosave.RefreshLabel();
}

void CCantorelle4Doc::HoldRecoveredCopy(const std::string& path) {
  ReleaseRecoveredCopy();
  m_recoveredCopy = path;
  ClaimRecoveryFile(path);
  // Its own copy at once: the held one goes when the document is saved or closed.
  m_autosave.SaveNowIfOn();
}

void CCantorelle4Doc::ReleaseRecoveredCopy() {
  if (m_recoveredCopy.empty()) return;
  RemoveRecoveryCopy(m_recoveredCopy);
  ReleaseRecoveryFile(m_recoveredCopy);
  m_recoveredCopy.clear();
}

void CCantorelle4Doc::CloseViewTexts() {
  if (!g_viewCloser) return;
  const std::vector<CView*> views = GetViews();
  for (CView* v : views) g_viewCloser(v);
}

bool CCantorelle4Doc::SaveModified() {
  CloseViewTexts();
  return CDocument::SaveModified();
}

void CCantorelle4Doc::OnCloseDocument() {
  if (IsClosing()) return;
  Rewind();
  // Closed without saving (a save would have let it go already): the held copy goes too.
  ReleaseRecoveredCopy();
  // Text typed in place goes into the score before the views go.
  CloseViewTexts();
  // The console's proxy view leaves the document (when it is the only view, the close
  // below lets go of it).
  if (CView* proxy = g_companions ? g_companions->GetConsoleProxyView() : nullptr;
      proxy && proxy->GetDocument() == this && GetViews().size() > 1)
    RemoveView(proxy);
  CDocument::OnCloseDocument();
}

void CCantorelle4Doc::OnChangedViewList() {
  if (GetViews().empty()) {
    CDocument::OnChangedViewList();  // closes and destroys the document
    return;
  }
  // A document kept only by the console's proxy view closes with its last real view.
  CView* proxy = g_companions ? g_companions->GetConsoleProxyView() : nullptr;
  if (!IsClosing() && proxy && GetViews().size() == 1 && GetViews().front() == proxy) RemoveView(proxy);
}

CView* CCantorelle4Doc::GetOwnView() const {
  if (!HasOwnScore()) return CDocument::GetOwnView();
  for (CView* v : GetViews())
    if (v->GetViewKindMask() & 0x1) return v;
  return nullptr;
}

// ---- Services ------------------------------------------------------------------------------

bool CCantorelle4Doc::HasOwnScore() const { return m_score && m_score->GetDocument() == this; }
bool CCantorelle4Doc::HasOwnMidi() const { return m_midi && m_midi->GetDocument() == this; }
bool CCantorelle4Doc::IsBusy() const { return m_busy || (g_app && g_app->IsStructureBuilding()); }

void CCantorelle4Doc::StartPlayback() {
  if (m_midi) m_midi->StartPlayback();
}

void CCantorelle4Doc::ArmRecording(CView* view, CView* secondView, int32_t splitPitch, bool drumKit,
                                   bool newTrackOnPlay) {
  m_recordView = view;
  m_secondRecordView = view ? secondView : nullptr;
  m_recordOption = view ? splitPitch : 0;
  m_drumKitInput = view && drumKit;
  m_recordNewTrackOnPlay = view && newTrackOnPlay;
}

void CCantorelle4Doc::StartArmedRecording() {
  if (!m_recordView || !g_recording) return;
  CMidiTrack* track = g_recording->GetViewTrack(m_recordView);
  const int32_t value = g_recording->GetViewRecordValue(m_recordView);
  if (m_drumKitInput) {
    RecordIntoTrack(track, value);
    return;
  }
  RecordIntoTracks(track, value, m_secondRecordView ? g_recording->GetViewTrack(m_secondRecordView) : nullptr,
                   m_secondRecordView ? g_recording->GetViewRecordValue(m_secondRecordView) : 0, m_recordOption);
  // The engine starts no run when the chosen input cannot be opened: the user hears of it
  // instead of a Record button that does nothing.
  if (m_midi && !m_midi->IsRecording())
    cant::fw::ShowMessageBox("The MIDI input could not be opened, so recording did not start.\n"
                             "Choose an input device in MIDI > Midi Devices...",
                             cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
}

void CCantorelle4Doc::RecordIntoTrack(CMidiTrack* track, int32_t value) {
  if (!track || !m_midi || !g_recording) return;
  g_recording->StartRecording(*m_midi, {track}, {kRecordAsPlayed}, {value}, 1);
}

void CCantorelle4Doc::RecordIntoTracks(CMidiTrack* track, int32_t value, CMidiTrack* second, int32_t secondValue,
                                       int32_t recordingValue) {
  if (!m_midi || !g_recording) return;
  std::vector<CMidiTrack*> tracks{track};
  std::vector<int32_t> list{kRecordAsPlayed};
  std::vector<int32_t> values{value};
  if (second) {
    tracks.push_back(second);
    list = {recordingValue, kRecordAsPlayed};
    values.push_back(secondValue);
  }
  g_recording->StartRecording(*m_midi, tracks, list, values, m_stepRecordMode ? 2 : 0);
}

void CCantorelle4Doc::StopPlayback() {
  if (!m_midi) return;
  m_midi->ResetPlayback();
  if (m_recordView && g_recording) {
    // What was recorded is quantised to the recording view's grid in one nameless step: in a
    // score document only tracks that have a staff (whose measures are rebuilt from them), in
    // a MIDI document every recorded track.
    const int32_t grid = std::max(1, g_recording->GetViewGrid(m_recordView));
    const bool ownScore = HasOwnScore();
    g_recording->InitQuantizer(std::max(1, grid / 3), ownScore ? 2 : 1);
    if (m_transaction) m_transaction->Begin(0);
    CMidiTrack* previous = nullptr;
    for (CMidiTrack* track : g_recording->GetRecordedTracks(*m_midi)) {
      if (!track || track == previous) continue;
      previous = track;
      if (ownScore && !track->GetScoreStaff()) continue;
      g_recording->QuantizeTrack(track, grid);
      if (ownScore) g_recording->ApplyTrackToScore(track, m_transaction.get());
    }
    if (m_transaction) m_transaction->End();
    if (m_score) {
      m_score->Repaginate(nullptr);
      m_score->Repaginate(nullptr);
    }
    UpdateAllViews(nullptr);
  }
  m_recordView = nullptr;
  m_secondRecordView = nullptr;
  m_drumKitInput = false;
  m_recordOption = 0;
}

CDocument* CCantorelle4Doc::OnConvertMidiToScore() {
  if (!m_midi) return nullptr;
  if (m_midi->IsRecording()) StopPlayback();
  QWidget* parent = g_app ? static_cast<QWidget*>(g_app->GetMainFrame()) : nullptr;
  CDocument* made = nullptr;
  const bool converted = RunConvertMidiToScoreCommand(parent, *m_midi, [this, &made] {
    CDocTemplate* scoreTemplate = g_app ? g_app->GetTemplate(kScoreTemplate) : nullptr;
    if (!scoreTemplate) return false;
    // The song is read on the conversion's worker: nothing else may touch it meanwhile.
    struct BusyGuard {
      CCantorelle4Doc& doc;
      bool old;
      ~BusyGuard() { doc.m_busy = old; }
    } busy{*this, m_busy};
    m_busy = true;
    g_app->AddRequestFlags(REQ_CONVERT_MIDI);
    made = scoreTemplate->OpenDocumentFile(std::string(), true);
    ClearRequestFlags(REQ_CONVERT_MIDI);
    return made != nullptr;
  });
  UpdateAllViews(nullptr);
  if (!converted) return nullptr;
  // The score is named after the MIDI file it came from ("song.mid" gives "song"), stays
  // untitled (saving asks for a name) and Save As starts in that file's folder.
  if (auto* score = dynamic_cast<CCantorelle4Doc*>(made); score && !GetPathName().empty()) {
    score->SetSourcePath(GetPathName());
    if (const std::string stem = fs::path(GetPathName()).stem().string(); !stem.empty()) score->SetTitle(stem);
    score->RefreshAutosaveLabel();
  }
  return made;
}

void CCantorelle4Doc::ApplyPlaybackStyles() {
  if (!m_midi) return;
  // The song keeps one style of each kind; its parts and tracks take the same objects.
  if (GetPrefBool(doc_setting::kSwing)) {
    if (!m_midi->GetStyles().FindStyle(CMidiStyle::kSwing)) m_midi->AddStyle(new CStyleSwing());
  } else if (m_midi->GetStyles().FindStyle(CMidiStyle::kSwing)) {
    m_midi->RemoveStyle(CMidiStyle::kSwing);
  }
  auto* random = dynamic_cast<CMidiRandomStyle*>(m_midi->GetStyles().FindStyle(CMidiStyle::kRandom));
  const int32_t start = GetPrefInt(doc_setting::kRandomStart);
  const int32_t velocity = GetPrefInt(doc_setting::kRandomVelocity);
  if (GetPrefBool(doc_setting::kRandomizer)) {
    if (random) {
      random->SetRanges(start, velocity);
      m_midi->RefreshStyles();
    } else {
      m_midi->AddStyle(new CMidiRandomStyle(start, velocity));
    }
  } else if (random) {
    m_midi->RemoveStyle(CMidiStyle::kRandom);
  }
}

void CCantorelle4Doc::ApplyRehearsalMarkStyle() {
  g_paletteManager.SetRehearsalLetters(GetPrefInt(doc_setting::kRehearsalMarks) == 1);
}

void CCantorelle4Doc::RefreshInstrumentLocks() {
  if (m_instruments)
    for (size_t i = 0; i < m_instruments->GetCount(); ++i)
      if (CMidiInstrument* instrument = m_instruments->GetAt(i)) instrument->SetLocked(true);
  if (m_midi) m_midi->SetInstrumentsLocked(g_pluginOutput && g_pluginOutput());
}

void CCantorelle4Doc::Rewind() {
  // Playback and its reset come with the playback issue; a song that plays is stopped, and
  // a recording ends as Stop ends it.
  if (!m_midi) return;
  if (m_midi->IsRecording() || m_recordView)
    StopPlayback();
  else if (m_midi->IsPlaying())
    m_midi->StopPlayback();
}

bool CCantorelle4Doc::CanUseTransport() const { return m_midi && !(g_jukeboxPlaying && g_jukeboxPlaying()); }

namespace {
// Whether some track of the song holds a note: a song without one (a new, empty song) has
// nothing to play, and its player would end during its first fill.
bool HasNoteToPlay(const CMidi& song) {
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    const CMidiPart* part = song.GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
      const CMidiTrack* track = part->GetTrack(static_cast<size_t>(t));
      if (track->IsConductor()) continue;
      for (CMidiTrackEvent* e = track->GetNextEvent(nullptr); e; e = track->GetNextEvent(e))
        if (e->GetStatus() == midi_status::kNoteOn) return true;
    }
  }
  return false;
}
}  // namespace

bool CCantorelle4Doc::CanPlayPause() const {
  // Playing needs the engine and a note to play; a run or an armed recording can always be
  // paused or started.
  return CanUseTransport() && (m_midi->IsPlaying() || m_midi->IsRecording() || m_recordView ||
                               (IsTimerDllLoaded() && HasNoteToPlay(*m_midi)));
}

bool CCantorelle4Doc::CanStop() const {
  if (!CanUseTransport()) return false;
  if (m_midi->IsPlaying() || m_midi->IsRecording()) return true;
  // Paused: the player keeps a place to go on from.
  auto* player = dynamic_cast<CMidiPlayer*>(m_midi->PeekPlayer());
  return player && !player->IsResetState();
}

bool CCantorelle4Doc::CanRewind() const {
  return CanStop() || (CanUseTransport() && m_midi->GetPlayStartPosition() != -1);
}

void CCantorelle4Doc::SendTransportHint() { UpdateMidiViews(nullptr, kHintTransport, nullptr); }

void CCantorelle4Doc::OnPlayPause() {
  if (!CanUseTransport()) return;
  if (m_midi->IsRecording()) {
    StopPlayback();
  } else if (m_midi->IsPlaying()) {
    m_midi->StopPlayback();  // a pause: the player keeps its place
  } else if (m_recordView) {
    StartArmedRecording();
  } else {
    StartPlayback();  // (the player tells of its starts and stops itself)
  }
}

void CCantorelle4Doc::OnStop() {
  if (!CanUseTransport()) return;
  if (m_midi->IsRecording()) StopPlayback();
  else m_midi->ResetPlayback();
}

void CCantorelle4Doc::OnRewind() {
  if (!CanUseTransport()) return;
  if (m_midi->IsRecording()) StopPlayback();
  else m_midi->ResetPlayback();
  m_midi->SetPlayStartPosition(-1);
  UpdateMidiViews(nullptr, kHintPlayStart, nullptr);
}

void CCantorelle4Doc::OnRecord() {
  if (!CanUseTransport() || !m_recordView) return;
  ArmRecording(nullptr, nullptr, 0, false, false);
  SendTransportHint();
}

IMidiPathResolver* CCantorelle4Doc::GetUndoMidi() { return m_midi.get(); }

bool CCantorelle4Doc::HasMidiView() {
  for (CView* v : GetViews())
    if (v->GetViewKindMask() & 0x1E) return true;
  return false;
}

void CCantorelle4Doc::UpdateMidiViews(void* sender, int32_t hintCode, CHint* hint) {
  // The player tells of every start, pause, stop and reset this way; the consoles follow.
  if (hintCode == kHintTransport && g_transportSink) g_transportSink(*this, hintCode);
  // The highlight of a sounding note goes to the notation views too, which light the note.
  const UINT kinds = hintCode == kHintPlayHighlight ? 0x1F : 0x1E;
  for (CView* v : GetViews())
    if (v != sender && (v->GetViewKindMask() & kinds)) v->OnUpdate(static_cast<CView*>(sender), hintCode, hint);
}
