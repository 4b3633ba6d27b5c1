#include "app/shell/Cantorelle4App.h"

#include "app/shell/ShellWindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <climits>
#include <fstream>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

#include "base/AppSettings.h"
#include "base/StringTable.h"
#include "app/framework/CommandIds.h"
#include "app/framework/Document.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/shell/ChildFrame.h"
#include "app/shell/Globals.h"
#include "app/shell/HelpCommands.h"
#include "app/shell/Icons.h"
#include "app/shell/MainFrame.h"
#include "app/shell/OpenCommand.h"
#include "app/shell/PreferencesDialog.h"
#include "app/shell/ShellServices.h"
#include "platform/Paths.h"
#include "platform/desktop/FileAssociation.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/UiThreadService.h"
#include "tools/instruments/InstrumentNames.h"
#include "tools/instruments/InstrumentTemplateTable.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kSetStartCounter = 146;        // internal
constexpr UINT kPrefShowTaskWindow = 67;      // preference "Show Task Window on Start"
constexpr UINT kSetMidiThru = 1429;           // internal
constexpr UINT kStrCongratulations = 57349;
constexpr UINT kStrMusicFontWarning = 105;
constexpr UINT kStrReloadModified = 26;
constexpr UINT kStrSampleFolder = 63539;
constexpr UINT kStrUntitled = 24613;
constexpr UINT kSetRecentScore = 265;          // internal: the task window's recent score
// Filters of the Open dialog (1-based).
constexpr int kOpenFilterMidi = 2;
constexpr int kOpenFilterImages = 3;
constexpr int kOpenFilterAllReadable = 6;

// A screen a user looks at (not the off-screen platform of headless runs).
bool UserSeesScreen() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

const UINT kTemplateResources[kTemplateCount] = {129, 20753, 20753, 20753, 271, 130};

CCantorelle4App::TemplateFactories g_factories[kTemplateCount];
CCantorelle4App::SharedPagesDefiner g_sharedPages = nullptr;

// What the setting tables take from other subsystems: the PDF printers found among the
// system's printers, the default instrument templates, the keyboard note map's default keys,
// the plug-in found, and the score document's shared pages when the score document installed them.
class CShellSettingsSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return DetectPdfPrinters(); }
  std::vector<std::string> InstrumentTemplateNames() const override {
    const CInstrumentTemplateTable table = instruments::MakeDefaultTable();
    std::vector<std::string> names;
    for (int32_t i = 0; i < table.GetCount(); ++i) names.push_back(table.GetName(i));
    return names;
  }
  DWORD BuiltInKeyOfNote(int note) const override {
    return GetShellServices().defaultDrumKey ? GetShellServices().defaultDrumKey(note) : 0;
  }
  // The plug-in found on the machine, as a chain of one.
  std::string VstPluginList() const override {
    const std::string path = GetShellServices().defaultPluginPath ? GetShellServices().defaultPluginPath() : "";
    return path.empty() ? path : path + "\n";
  }
  void DefineSharedDocumentPreferences(IPropertiesOwner& owner) const override {
    if (g_sharedPages) g_sharedPages(owner);
  }
};

}  // namespace

void CCantorelleMultiDocTemplate::SetDefaultTitle(CDocument* doc) {
  doc->SetTitle(cant::LoadString(kStrUntitled) + " " + std::to_string(++m_untitled));
}

CCantorelle4App::CCantorelle4App() {
  QElapsedTimer t;
  t.start();
  m_startTick = static_cast<unsigned long long>(t.msecsSinceReference());
  MapAppCommands();
}

void CCantorelle4App::MapAppCommands() {
  MapCommand(ID_FILE_NEW, [this](UINT) { OnFileNew(); }, [this](CCmdUI& ui) { ui.Enable(CanMakeNewScore()); });
  MapCommand(ID_FILE_OPEN, [this](UINT) { OnFileOpen(); });
  // Open File of the navigator and the task window's buttons: the Open dialog at a filter of
  // their own (all readable files, page images, MIDI files), or the score opened last.
  MapCommand(ID_FILE_OPEN_ANY, [this](UINT) { OnFileOpenWithFilter(kOpenFilterAllReadable); });
  MapCommand(ID_TASK_OPEN_IMAGE, [this](UINT) { OnFileOpenWithFilter(kOpenFilterImages); });
  MapCommand(ID_TASK_CONVERT_MIDI,
             [this](UINT) { OnFileOpenWithFilter(kOpenFilterMidi, REQ_CONVERT_OPENED_MIDI); });
  const auto songTemplate = [this](CCmdUI& ui) {
    const CDocTemplate* t = m_templates[kMidiOverviewTemplate];
    ui.Enable(t && t->IsAvailable());
  };
  MapCommand(ID_FILE_NEW_MIDI, [this](UINT) { OnNewMidi(false); }, songTemplate);
  MapCommand(ID_MIDI_INPUT, [this](UINT) { OnNewMidi(true); }, songTemplate);
  MapCommand(ID_TASK_OPEN_RECENT, [this](UINT) {
    const std::string path = GetString(kSetRecentScore);
    if (!path.empty() && path != "error") OpenDocumentFile(path);
  });
  MapCommand(ID_PROGRAM_PREFERENCES, [this](UINT) { RunPreferencesDialog(nullptr, false, -1); });
  // Help and web commands.
  MapCommand(ID_HELP_MANUAL, [](UINT) { OnHelpManual(); });
  MapCommand(ID_HELP_DOWNLOAD_MANUAL, [this](UINT) {
    CDownloadManualDlg dialog(GetMainFrame());
    dialog.exec();
  });
  MapCommand(ID_HELP_QUICK_REFERENCE, [](UINT) { OnHelpQuickReference(); });
  MapCommand(ID_HELP_ONLINE, [](UINT) { OnHelpOnlineManual(); }, [](CCmdUI& ui) { ui.Enable(HasWebTarget(1178)); });
  MapCommand(ID_HELP_CHECK_UPDATES, [](UINT) { OnHelpCheckForUpdates(); },
             [](CCmdUI& ui) { ui.Enable(HasWebTarget(63042)); });
  MapCommand(ID_APP_ABOUT, [](UINT) { OnAppAbout(); });
  // The PDF-printer installers of the "RUZ-PDF" preferences page: the choice is set whether
  // or not the installer could be started.
  auto launchInstaller = [this](const std::string& relative) {
    std::error_code ec;
    const std::string path = g_programFolder + "/" + relative;
    if (fs::is_regular_file(path, ec)) LaunchProgram(this, path);
  };
  MapCommand(ID_INSTALL_PDF_CUTEPDF, [this, launchInstaller](UINT) {
    launchInstaller("PDF/CutePDF/converter.exe");
    launchInstaller("PDF/CutePDF/CuteWriter.exe");
    SetPrefInt(8336, 1);
  });
  MapCommand(ID_INSTALL_PDF_PDF995, [this, launchInstaller](UINT) {
    launchInstaller("PDF/PDF995/autosetup.exe");
    SetPrefInt(8336, 2);
  });
  MapCommand(ID_INSTALL_PDF_PDFCREATOR, [this, launchInstaller](UINT) {
    launchInstaller("PDF/PDFCreator-1_6_0_setup.exe");
    SetPrefInt(8336, 3);
  });
}

CCantorelle4App::~CCantorelle4App() {
  CloseAllDocuments();
  if (CMainFrame* f = GetMainFrame()) {
    SetMainWnd(nullptr);
    delete f;
  }
  if (cant::GetAppProperties() == this) cant::SetAppProperties(nullptr);
  if (g_app == this) g_app = nullptr;
}

void CCantorelle4App::SetTemplateFactories(int index, TemplateFactories factories) {
  if (index >= 0 && index < kTemplateCount) g_factories[index] = std::move(factories);
}

void CCantorelle4App::SetSharedDocumentPreferences(SharedPagesDefiner definer) { g_sharedPages = definer; }

CMainFrame* CCantorelle4App::GetMainFrame() const { return static_cast<CMainFrame*>(GetMainWnd()); }

CDocTemplate* CCantorelle4App::GetTemplate(int index) const {
  return index >= 0 && index < kTemplateCount ? m_templates[index] : nullptr;
}

bool CCantorelle4App::CheckMusicFont() {
  // The bundled SMuFL font replaces the installed music font of older versions. The
  // drawing code reads the font file and its metadata from the program's data folder.
  g_musicFontFace = "Bravura";
  std::error_code ec;
  const fs::path folder = cant::ProgramDataDir() / "fonts/bravura";
  if (fs::is_regular_file(folder / "bravura.otf", ec) && fs::is_regular_file(folder / "metadata.json", ec)) return true;
  cant::fw::ShowMessageBox(cant::FormatString(cant::LoadString(kStrMusicFontWarning), {folder.string()}),
                           cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
  return false;
}

void CCantorelle4App::InstallSampleImages() {
  fs::path docs = cant::DocumentsDir();
  if (docs.empty()) return;
  fs::path folder = docs / cant::LoadString(kStrSampleFolder);
  std::error_code ec;
  for (int i = 1; i <= 5; ++i) {
    std::string name = "Sample" + std::to_string(i) + ".tif";
    fs::path source = fs::path(g_programFolder) / name;
    fs::path target = folder / name;
    // The folder is made only for a sample that ships: no empty folder in the user's documents.
    if (!fs::is_regular_file(source, ec) || fs::exists(target, ec)) continue;
    fs::create_directories(folder, ec);
    // A partly written copy is never left under the sample's name.
    fs::path part = target;
    part += ".part";
    ec.clear();
    fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, target, ec);
    if (ec) fs::remove(part, ec);
  }
}

void CCantorelle4App::CreateUserDataFolder() {
  std::error_code ec;
  fs::create_directories(cant::UserDataDir(), ec);
}

bool CCantorelle4App::RegisterTemplates() {
  for (int i = 0; i < kTemplateCount; ++i) {
    const TemplateFactories& f = g_factories[i];
    std::string docString = cant::LoadString(kTemplateResources[i]);
    std::unique_ptr<CDocTemplate> t;
    if (i == kScoreTemplate)
      t = std::make_unique<CCantorelleMultiDocTemplate>(kTemplateResources[i], docString, f.doc, f.frame, f.view);
    else
      t = std::make_unique<CMultiExtDocTemplate>(kTemplateResources[i], docString, f.doc, f.frame, f.view);
    if (f.viewless) t->SetViewlessHandler(f.viewless);
    m_templates[i] = AddDocTemplate(std::move(t));
    if (i == kScoreTemplate && m_options.registerFileType) {
      std::string exe = QCoreApplication::applicationFilePath().toStdString();
      // The desktop's caches are rebuilt by programs started in the background: start-up
      // does not wait for them.
      cant::desktop::RegisterShellFileType(docString, kScoreMimeType, exe,
                                           (cant::ProgramDataDir() / "icons/cantorelle.svg").string());
    }
  }
  return true;
}

bool CCantorelle4App::HasRecoveryFiles() const {
  // Only the program's own crash copies count.
  static const QRegularExpression name("^recover\\d{4}\\.ruz$");
  std::error_code ec;
  fs::directory_iterator it(cant::AutosaveDir(), ec);
  if (ec) return false;
  for (const auto& e : it)
    if (!e.is_directory(ec) && name.match(QString::fromStdString(e.path().filename().string())).hasMatch()) return true;
  return false;
}

bool CCantorelle4App::InitInstance(const std::string& commandLine) {
  return InitInstance(commandLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{commandLine});
}

bool CCantorelle4App::InitInstance(const std::vector<std::string>& items) {
  cant::desktop::CUiThreadService::Install();
  g_programFolder = cant::ProgramDataDir().string();
  while (g_programFolder.size() > 1 && g_programFolder.back() == '/') g_programFolder.pop_back();

  // A program already running takes the command line; this one ends without a window.
  if (m_options.singleInstance) {
    m_instance = std::make_unique<cant::desktop::CSingleInstance>(
        m_options.instanceSocket.empty() ? cant::desktop::DefaultInstanceSocketName()
                                         : QString::fromStdString(m_options.instanceSocket));
    using R = cant::desktop::CSingleInstance::Result;
    R r = m_instance->Acquire(items.empty() ? std::string() : items.front());
    // Every further item goes over in a hand-over of its own.
    for (size_t i = 1; r == R::HandedOver && i < items.size(); ++i)
      if (!cant::desktop::CSingleInstance::SendHandOver(m_instance->GetSocketName(),
                                                        cant::desktop::PrepareHandOverText(items[i])))
        r = R::Refused;
    if (r == R::HandedOver || r == R::Refused) {
      m_handedOver = r == R::HandedOver;
      m_handOverRefused = r == R::Refused;
      m_instance.reset();
      return false;
    }
  }

  // The splash shows while the program starts; it goes just before the main window comes.
  std::unique_ptr<CSplash> splash;
  if (m_options.showSplash && cant::fw::CanAskUser()) splash = std::make_unique<CSplash>();
  m_musicFontPresent = CheckMusicFont();
  RunFirstRunRegistration(g_programFolder);
  LoadStdProfileSettings(4);
  g_app = this;
  cant::SetAppProperties(this);
  CShellSettingsSources sources;
  DefineApplicationSettings(*this, sources);
  instruments::LoadCustomInstrumentNames();
  instruments::InstallInstrumentNameProvider();
  if (GetShellServices().removeLeftovers) GetShellServices().removeLeftovers();
  if (GetShellServices().setRecognitionDataFolder)
    GetShellServices().setRecognitionDataFolder(g_programFolder + "/duzirir");
  InstallSampleImages();
  CreateUserDataFolder();
  if (!RegisterTemplates()) return false;

  InstallPreferencesDialog();
  SetUpIconTheme();
  if (const QIcon icon = ProgramIcon(); !icon.isNull()) QApplication::setWindowIcon(icon);
  auto* frame = new CMainFrame();
  SetMainWnd(frame);
  if (!frame->OnCreate()) return false;
  if (m_instance)
    connect(m_instance.get(), &cant::desktop::CSingleInstance::handOverReceived, frame,
            [frame](const QString& text) { frame->OnHandOver(text.toStdString()); });

  GetMidiPlayback(true);
  GetMidiDeviceManager();
  if (GetBool(kSetMidiThru))
    if (IMidiPlayback* p = GetMidiPlayback(true)) p->SetEcho(true);

  bool namesAction = false;
  const std::string single = items.size() == 1 ? items.front() : std::string();
  if (single == "-r") {
    frame->PostCommand(ID_FILE_RECOGNIZE);
    namesAction = true;
  } else if (single == "-s") {
    frame->PostCommand(ID_FILE_ACQUIRE);
    namesAction = true;
  }
  // The offers of a start that names no action: the task window and the guide.
  QPointer<CMainFrame> f(frame);
  // (A document that opened takes the task window's place: a document's window closes it.)
  auto postOffers = [this, f](bool taskWindow) {
    if (!f) return;
    if (taskWindow && GetPrefBool(kPrefShowTaskWindow)) f->PostCommand(ID_SHOW_TASK_WINDOW);
    f->PostCommand(ID_QUICK_REFERENCE_OFFER);
  };
  const bool opensFiles = !namesAction && !items.empty();
  bool offersAfterFiles = false;
  if (opensFiles) {
    // The files open from the event loop once the window is up, so that an error is shown
    // over the window and the program goes on after it; each file is a document of its own.
    // The start's offers follow them, so that no box opens over another.
    offersAfterFiles = !HasRecoveryFiles();
    QMetaObject::invokeMethod(
        frame,
        [this, f, items, offersAfterFiles, postOffers] {
          bool opened = false;
          for (const std::string& item : items)
            if (f && OpenDocumentFile(item)) opened = true;
          if (offersAfterFiles) postOffers(!opened);
        },
        Qt::QueuedConnection);
  }

  if (splash) splash->Close();
  frame->show();
  frame->raise();
  frame->activateWindow();

  // Start counter: every thousandth start is celebrated. It stops at the largest count
  // rather than turning negative.
  const int stored = GetInt(kSetStartCounter);
  int starts = stored < 0 ? 1 : stored == INT_MAX ? INT_MAX : stored + 1;
  SetInt(kSetStartCounter, starts);
  if (starts != stored && starts % 1000 == 0)
    cant::fw::ShowMessageBox(cant::FormatString(cant::LoadString(kStrCongratulations), {std::to_string(starts)}),
                             cant::fw::MB_OK | cant::fw::MB_ICONINFORMATION, {}, frame);
  // Every start ends with the About box.
  if (m_options.aboutBox)
    m_options.aboutBox();
  else if (UserSeesScreen())
    RunAboutBox();

  if (GetShellServices().scannerInstalled && GetShellServices().scannerInstalled())
    AddRequestFlags(REQ_SCANNER_INSTALLED);

  if (HasRecoveryFiles()) {
    QPointer<CMainFrame> f(frame);
    QMetaObject::invokeMethod(
        frame,
        [f] {
          if (f && GetShellServices().offerRecovery) GetShellServices().offerRecovery();
        },
        Qt::QueuedConnection);
  } else if (!namesAction && !offersAfterFiles) {
    postOffers(true);
  }
  return true;
}

int CCantorelle4App::ExitInstance() {
  ReleasePlaybackObjects();
  m_instance.reset();
  return 0;
}

namespace {
// Both paths name the same existing file (links and relative forms resolved).
bool IsSameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  return fs::equivalent(fs::path(a), fs::path(b), ec) && !ec;
}
}  // namespace

CDocument* CCantorelle4App::OpenDocumentFile(const std::string& path) {
  if (GetShellServices().closeTaskDialogIfOpen) GetShellServices().closeTaskDialogIfOpen();
  CMainFrame* frame = GetMainFrame();
  if (path == "-r" || path == "-s") {
    if (frame) frame->PostCommand(path == "-r" ? ID_FILE_RECOGNIZE : ID_FILE_ACQUIRE);
    return nullptr;
  }
  CDocument* open = nullptr;
  CDocTemplate* t = ChooseTemplateForFile(path, &open);
  if (!t) return nullptr;
  // The same file under another form of its path (".", "..", a link).
  if (!open)
    for (const auto& each : GetTemplates())
      for (const auto& d : each->GetDocuments())
        if (!open && IsSameFile(d->GetPathName(), path)) open = d.get();
  if (open && !open->IsModified() && IsSameFile(open->GetPathName(), path)) {
    // The file is open already: its window comes to the front. A second document of the same
    // file would let one of them overwrite the other's edits on saving. A score whose own
    // window was closed while its MIDI views stay open gets its window again.
    open->ShowOwnWindow();
    if (frame) frame->BringToFront();
    return open;
  }
  if (open && open->IsModified()) {
    int answer = cant::fw::ShowMessageBox(cant::FormatString(cant::LoadString(kStrReloadModified), {open->GetPathName()}),
                                          cant::fw::MB_YESNO | cant::fw::MB_ICONQUESTION, {}, frame);
    if (answer == cant::fw::IDYES) {
      open->OnCloseDocument();
    } else {
      open->ShowOwnWindow();
      if (frame) frame->BringToFront();
      return open;
    }
  }
  return t->OpenDocumentFile(path, true);
}

CDocTemplate* CCantorelle4App::ChooseTemplateForFile(const std::string& path, CDocument** alreadyOpen) {
  *alreadyOpen = nullptr;
  CMainFrame* frame = GetMainFrame();
  CDocTemplate* best = nullptr;
  CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
  for (const auto& t : GetTemplates()) {
    CDocument* open = nullptr;
    CDocTemplate::Confidence c = t->MatchDocType(path, open);
    if (c > bestMatch) {
      best = t.get();
      bestMatch = c;
      *alreadyOpen = open;
    }
  }
  if (bestMatch == CDocTemplate::yesAlreadyOpen) return best;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    cant::fw::ShowMessageBox(cant::FormatString("Cannot open \"%1\": the file was not found.", {path}),
                             cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, {}, frame);
    return nullptr;
  }
  if (bestMatch > CDocTemplate::yesAttemptForeign) return best;
  // No template knows the extension: a score file under another name is still a score
  // (its first bytes say so); anything else is not claimed by any kind.
  // Scores written by other programs open as scores; their importers say what they cannot read.
  {
    QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (ext == "xml" || ext == "musicxml" || ext == "mxl" || ext == "nif") return m_templates[kScoreTemplate];
  }
  char magic[4] = {};
  std::ifstream in(path, std::ios::binary);
  if (in.read(magic, 4) && (std::string(magic, 4) == "RUZ " || std::string(magic, 4) == "RUZ2"))
    return m_templates[kScoreTemplate];
  cant::fw::ShowMessageBox(
      cant::FormatString("Cannot open \"%1\": Cantorelle does not read files of this kind.\n"
                         "It opens scores (.ruz), MIDI files (.mid, .midi, .rmi), NIFF files (.nif), "
                         "MusicXML files (.xml) and page images (.tif, .tiff, .bmp, .pdf).",
                         {path}),
      cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, {}, frame);
  return nullptr;
}

void CCantorelle4App::OnFileOpen() {
  TakeRequestFlags(REQ_PRESET_FILTER);
  const std::vector<std::string> filters = OpenDialogFilters();
  QStringList labels;
  for (const std::string& f : filters) labels << QString::fromStdString(f);
  const int kind = GetActiveViewKind(0x3F);
  QFileDialog dialog(GetMainFrame(), QString(), QString::fromStdString(OpenDialogStartFolder(*this, kind)));
  dialog.setObjectName("OpenDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilters(labels);
  dialog.selectNameFilter(labels.value(OpenDialogStartFilter(*this) - 1));
  // Room for the files' names, sizes, kinds and dates: the size, kind and date columns take
  // the width their texts need and the name column the rest.
  QSize size(std::max(dialog.sizeHint().width(), 900), std::max(dialog.sizeHint().height(), 540));
  if (const QScreen* screen = GetMainFrame() ? GetMainFrame()->screen() : nullptr)
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dialog.resize(size);
  if (auto* list = dialog.findChild<QTreeView*>("treeView")) {
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> paths;
  for (const QString& f : dialog.selectedFiles()) paths.push_back(f.toStdString());
  RememberOpenDialogChoice(*this, paths);
  for (const std::string& p : paths) OpenDocumentFile(p);
}

void CCantorelle4App::OnFileOpenWithFilter(int filter, DWORD requests) {
  AddRequestFlags(REQ_PRESET_FILTER | requests);
  PresetOpenDialogFilter(*this, filter);
  OnFileOpen();
  // A request the opened files did not take (the dialog cancelled, a file of another kind)
  // must not reach a later window.
  TakeRequestFlags(requests);
}

void CCantorelle4App::OnNewMidi(bool input) {
  CDocTemplate* t = m_templates[kMidiOverviewTemplate];
  if (!t) return;
  AddRequestFlags(input ? REQ_MIDI_INPUT : REQ_NEW_MIDI);
  t->OpenDocumentFile(std::string(), true);
  // The new document takes the request; one that failed to open leaves none behind.
  TakeRequestFlags(REQ_MIDI_INPUT);
}

void CCantorelle4App::OnFileNew() {
  if (CDocTemplate* t = m_templates[kScoreTemplate]) t->OpenDocumentFile(std::string(), true);
}

bool CCantorelle4App::CanMakeNewScore() const {
  const CDocTemplate* t = m_templates[kScoreTemplate];
  if (!t || !t->IsAvailable()) return false;
  const std::function<bool()>& can = g_factories[kScoreTemplate].canMakeNew;
  return !can || can();
}

int CCantorelle4App::RunDialogOnUiThread(const std::function<int()>& runDialog) {
  cant::desktop::CUiThreadService* ui = cant::desktop::CUiThreadService::Get();
  if (!ui) return 0;
  return ui->Run([&] { return runDialog(); });
}

int CCantorelle4App::AskOnUiThread(const std::string& text, const std::string& caption) {
  cant::desktop::CUiThreadService* ui = cant::desktop::CUiThreadService::Get();
  if (!ui) return 0;
  // The main window is looked at on its own thread: it may be going away meanwhile.
  return ui->Run([&] {
    CMDIFrameWnd* main = GetMainWnd();
    return main ? cant::fw::ShowMessageBox(text, cant::fw::MB_OKCANCEL, caption, main) : 0;
  });
}

int CCantorelle4App::GetActiveViewKind(int mask) const {
  CView* v = GetActiveView();
  return v ? static_cast<int>(v->GetViewKindMask()) & mask : 0;
}

void CCantorelle4App::SetMainFrameLayout(int mode, bool force) {
  if (CMainFrame* f = GetMainFrame()) f->SetLayoutMode(mode, force);
}

bool CCantorelle4App::TakeRequestFlags(DWORD flags) {
  bool set = (m_requestFlags & flags) != 0;
  m_requestFlags &= ~flags;
  return set;
}

CView* GetAppActiveView() { return g_app ? g_app->GetActiveView() : nullptr; }

CDocTemplate* GetDocTemplateByMask(int mask) {
  if (!g_app) return nullptr;
  int bit = 1;
  for (const auto& t : g_app->GetTemplates()) {
    if (mask & bit) return t.get();
    bit <<= 1;
  }
  return nullptr;
}

int CountOpenDocuments(int mask) {
  if (!g_app) return 0;
  int bit = 1, count = 0;
  for (const auto& t : g_app->GetTemplates()) {
    if (mask & bit) count += static_cast<int>(t->GetDocumentCount());
    bit <<= 1;
  }
  return count;
}

CDocTemplate* FindTemplateForPath(const std::string& path) { return g_app ? g_app->FindTemplateForPath(path) : nullptr; }

void UpdateAllDocuments(intptr_t hint, void* object) {
  if (!g_app) return;
  for (const auto& t : g_app->GetTemplates())
    for (const auto& d : t->GetDocuments()) d->UpdateAllViews(nullptr, hint, object);
}

void ShowMainFrameUndoRedoList(bool redo) {
  if (CMainFrame* frame = g_app ? g_app->GetMainFrame() : nullptr) frame->ShowUndoRedoList(redo);
}

void SetMainFrameDocumentMode(int kind, bool flag) {
  CMainFrame* frame = g_app ? g_app->GetMainFrame() : nullptr;
  if (!frame) return;
  // Another kind of document: the palettes go until a score view comes back.
  if (kind != 1 && kind != 0 && GetShellServices().palettesLeaveScore) GetShellServices().palettesLeaveScore();
  if (kind == 1)
    frame->SetLayoutMode(flag ? kLayoutScoreFlag : kLayoutScore, false);
  else if (kind == 30)
    frame->SetLayoutMode(kLayoutMidi, false);
  else if (kind == 32)
    frame->SetLayoutMode(kLayoutImage, false);
  int mode = frame->GetLayoutMode();
  bool known = kind == 1 || kind == 30 || kind == 32;
  frame->EnableMiniConsole(known && (mode == kLayoutScore || mode == kLayoutMidi || mode == kLayoutScoreFlag));
}
