/*
 * Opens manuals, web pages and other files with the desktop's programs, picks the printer for PDF
 * output and starts the first-run program. The manual and web commands turn a string id into a
 * file name or address and pass it to OpenWithDesktop, which calls the opener set by
 * SetDesktopOpener or, without one, DefaultOpen. DefaultOpen asks HasDesktopProgramFor about a
 * local file, then starts xdg-open without waiting, so a failure may be told after the call has
 * returned. g_programFolder must be set before a manual command runs, because file names are
 * resolved against it.
 */
#include "app/shell/HelpCommands.h"

#include "app/shell/ShellWindows.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "app/framework/MessageBox.h"
#include "app/shell/AboutDlg.h"
#include "app/shell/Globals.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kStrManual = 1177;
constexpr UINT kStrManualOther = 1202;
constexpr UINT kStrManualMissing = 1312;
constexpr UINT kStrQuickReference = 64215;
constexpr UINT kStrOnlineManual = 1178;
constexpr UINT kStrUpdates = 63042;
// The choice is 1 to 3 for a printer known by name and 4 for the one named in the next preference;
// other values mean the built-in writer.
constexpr UINT kPrefPdfPrinter = 8336;
constexpr UINT kPrefPdfPrinterName = 8337;

// Guards g_opener, which is read and replaced only while this is held.
std::mutex g_openerMutex;
// Empty means that DefaultOpen does the work.
DesktopOpener g_opener;

// The wait cursor while the desktop is asked, as the commands promise.
struct WaitCursor {
  WaitCursor() {
    // An override cursor needs a QApplication; with none, or with a console application, the cast
    // gives null and the cursor is left alone.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      on = true;
    }
  }
  ~WaitCursor() {
    // Override cursors stack in Qt, so a restore without a matching set could take away someone
    // else's cursor.
    if (on) QApplication::restoreOverrideCursor();
  }
  bool on = false;
};

void ReportNoViewer(const std::string& target) {
  // Only the suffix decides, in either case, so "Manual.PDF" also gets the hint about a viewer.
  const bool pdf = QFileInfo(QString::fromStdString(target)).suffix().compare("pdf", Qt::CaseInsensitive) == 0;
  std::string text = "Cantorelle could not show \"" + target + "\": no program on this computer opens it.";
  if (pdf) text += "\nInstall a PDF viewer, then choose the command again.";
  cant::fw::ShowMessageBox(text, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
}

// One list of the desktop's associations (mimeapps.list, defaults.list, mimeinfo.cache):
// whether a section that adds programs names one for any of the types.
bool AssociationListNames(const QString& file, const QStringList& types) {
  QFile list(file);
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  bool adding = false;
  while (!list.atEnd()) {
    const QString line = QString::fromUtf8(list.readLine()).trimmed();
    if (line.startsWith('[')) {
      // Any other section, such as "[Removed Associations]", switches matching off until the next
      // heading.
      adding = line == "[Default Applications]" || line == "[Added Associations]" || line == "[MIME Cache]";
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    if (!adding || equals <= 0) continue;
    // The semicolons are dropped before the test, so "application/pdf=;" names no program while
    // "application/pdf=viewer.desktop;" does.
    if (types.contains(line.left(equals).trimmed()) && !line.mid(equals + 1).remove(';').trimmed().isEmpty())
      return true;
  }
  return false;
}

// Whether a desktop file of the folder declares one of the types.
bool DesktopFileDeclares(const QString& folder, const QStringList& types) {
  QDirIterator it(folder, {"*.desktop"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile entry(it.next());
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    while (!entry.atEnd()) {
      const QString line = QString::fromUtf8(entry.readLine()).trimmed();
      if (!line.startsWith("MimeType=")) continue;
      // 9 is the length of "MimeType=". The line "MimeType=application/pdf;image/png;" gives two
      // types, the empty part after the last semicolon being skipped.
      for (const QString& type : line.mid(9).split(';', Qt::SkipEmptyParts))
        if (types.contains(type.trimmed())) return true;
      // Only the first MimeType line of a file counts; the rest of the file is not read.
      break;
    }
  }
  return false;
}

// The web browsers the desktop's opener falls back on for any file (text-only browsers
// cannot show one in a window).
bool HasWindowedBrowser() {
  // Any value is enough here; whether it names an installed browser is not looked up.
  if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
  for (const char* name : {"x-www-browser", "firefox", "firefox-esr", "iceweasel", "seamonkey", "mozilla", "epiphany",
                           "konqueror", "chromium", "chromium-browser", "google-chrome"})
    if (!QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty()) return true;
  return false;
}

// The desktop's opener: xdg-open, watched so that a failure is told rather than lost.
bool DefaultOpen(const std::string& target) {
  const QString t = QString::fromStdString(target);
  // Text with "://" is taken as an address and anything else as a file path, so "/opt/a.pdf"
  // becomes a local file URL.
  const QUrl url = t.contains("://") ? QUrl(t) : QUrl::fromLocalFile(t);
  // Without a program for the file the opener would only search for one and give up some
  // time later: the user is told at once.
  if (url.isLocalFile() && !HasDesktopProgramFor(url.toLocalFile().toStdString())) {
    ReportNoViewer(target);
    return false;
  }
  // Without xdg-open on the path, Qt's own opener is asked instead, and its answer is known at
  // once.
  const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
  if (xdgOpen.isEmpty()) {
    if (QDesktopServices::openUrl(url)) return true;
    ReportNoViewer(target);
    return false;
  }
  // The process must outlive this call, so it lives on the heap. The handlers delete it, or its
  // parent, the application object, does at exit.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(xdgOpen);
  process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
  // (A helper of the opener that asks on its input for a program gets no answer.)
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process, [process, target](int code, QProcess::ExitStatus status) {
    // The process is still sending this signal, so it may not be deleted directly; deleteLater
    // waits for the event loop.
    process->deleteLater();
    // 3: no program for the kind, 4: the program failed to start.
    if (status != QProcess::NormalExit || code != 0) ReportNoViewer(target);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, target](QProcess::ProcessError e) {
    // A crash also raises the finished signal, which reports it and frees the process. A failed
    // start never does, so only that case is handled here and each failure is told once.
    if (e != QProcess::FailedToStart) return;
    process->deleteLater();
    ReportNoViewer(target);
  });
  process->start();
  return true;
}

// Trailing slashes are dropped first, so "/opt/app//" and "guide.pdf" give "/opt/app/guide.pdf".
std::string ProgramFolderPath(const std::string& name) {
  std::string folder = g_programFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + name;
}

bool IsFile(const std::string& path) {
  // With the error code the call doesn't throw; a path that can't be examined counts as no file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

namespace {

// The desktop's folders as its own tools find them: the user's (variable `home`, else
// $HOME/`fallback`) before the system's (the list in `dirs`, else `defaults`).
QStringList DesktopFolders(const char* home, const char* fallback, const char* dirs, const char* defaults) {
  QStringList folders;
  QString own = qEnvironmentVariable(home);
  if (own.isEmpty()) own = QDir::homePath() + QLatin1String(fallback);
  folders << own;
  QString system = qEnvironmentVariable(dirs);
  if (system.isEmpty()) system = QLatin1String(defaults);
  folders << system.split(':', Qt::SkipEmptyParts);
  return folders;
}

}  // namespace

// Gathers the file's MIME type and its aliases, then looks in the association lists, the desktop
// files and at last for a browser. The first hit ends the search. Aliases matter because a list
// may use an older name for the same type.
bool HasDesktopProgramFor(const std::string& path) {
  const QString file = QString::fromStdString(path);
  const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
  QStringList types = type.aliases();
  types.prepend(type.name());
  // (Without the desktop's type database a PDF file is still known by its name.)
  if (QFileInfo(file).suffix().compare("pdf", Qt::CaseInsensitive) == 0 && !types.contains("application/pdf"))
    types << "application/pdf";
  for (const QString& folder : DesktopFolders("XDG_CONFIG_HOME", "/.config", "XDG_CONFIG_DIRS", "/etc/xdg"))
    if (AssociationListNames(folder + "/mimeapps.list", types)) return true;
  for (const QString& data :
       DesktopFolders("XDG_DATA_HOME", "/.local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
    const QString folder = data + "/applications";
    for (const char* list : {"/mimeapps.list", "/defaults.list", "/mimeinfo.cache"})
      if (AssociationListNames(folder + QLatin1String(list), types)) return true;
    if (DesktopFileDeclares(folder, types)) return true;
  }
  return HasWindowedBrowser();
}

// Hands back the previous opener so that the caller can restore it later; an empty one brings back
// DefaultOpen.
DesktopOpener SetDesktopOpener(DesktopOpener opener) {
  std::lock_guard lock(g_openerMutex);
  DesktopOpener old = std::move(g_opener);
  g_opener = std::move(opener);
  return old;
}

bool OpenWithDesktop(const std::string& target) {
  DesktopOpener opener;
  {
    // The opener is copied under the lock but called after its release. Called while locked, an
    // opener that itself uses SetDesktopOpener or OpenWithDesktop would block on the mutex.
    std::lock_guard lock(g_openerMutex);
    opener = g_opener;
  }
  WaitCursor wait;
  return opener ? opener(target) : DefaultOpen(target);
}

// An empty string means there is no target, and nothing happens.
void OpenStringResourceTarget(CCmdTarget*, UINT stringId) {
  const std::string target = cant::LoadString(stringId);
  if (!target.empty()) OpenWithDesktop(target);
}

// Returns whether the file exists, not whether it could be shown. Callers can thus try another
// name or report a missing file without adding to the message about a missing viewer.
bool OpenProgramFolderFile(CCmdTarget*, UINT stringId) {
  const std::string name = cant::LoadString(stringId);
  if (name.empty()) return false;
  const std::string path = ProgramFolderPath(name);
  if (!IsFile(path)) return false;
  OpenWithDesktop(path);
  return true;
}

void LaunchProgram(CCmdTarget*, const std::string& path) {
  if (!path.empty()) OpenWithDesktop(path);
}

// Searches depth first and returns the innermost menu that holds the command, or null. An action
// that opens a sub-menu is searched but never matched itself.
QMenu* FindMenuContaining(QMenu* menu, UINT commandId) {
  if (!menu) return nullptr;
  for (QAction* a : menu->actions()) {
    if (QMenu* sub = a->menu()) {
      // Invalid data would convert to 0 and so match a command id of 0, hence the isValid test.
      if (QMenu* found = FindMenuContaining(sub, commandId)) return found;
    } else if (!a->isSeparator() && a->data().isValid() && a->data().toUInt() == commandId) {
      return menu;
    }
  }
  return nullptr;
}

// Makes the same test as OpenStringResourceTarget: false exactly when that would do nothing.
bool HasWebTarget(UINT stringId) { return !cant::LoadStringView(stringId).empty(); }

void OnHelpManual() {
  // The second name is tried only when the first file doesn't exist.
  if (OpenProgramFolderFile(nullptr, kStrManual) || OpenProgramFolderFile(nullptr, kStrManualOther)) return;
  std::string text = cant::LoadString(kStrManualMissing);
  // Only the first # is replaced by the program folder; a text without one is shown as it is.
  if (size_t hash = text.find('#'); hash != std::string::npos) text.replace(hash, 1, g_programFolder);
  cant::fw::ShowMessageBox(text, cant::fw::MB_OK | cant::fw::MB_ICONINFORMATION);
}

void OnHelpQuickReference() {
  if (OpenProgramFolderFile(nullptr, kStrQuickReference)) return;
  // The guide is part of every build; its absence means a broken installation.
  cant::fw::ShowMessageBox("The Quick Reference Guide was not found:\n" + ProgramFolderPath(cant::LoadString(kStrQuickReference)),
                           cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
}

void OnHelpOnlineManual() { OpenStringResourceTarget(nullptr, kStrOnlineManual); }
void OnHelpCheckForUpdates() { OpenStringResourceTarget(nullptr, kStrUpdates); }
void OnAppAbout() { RunAboutBox(); }

int RunAboutBox() {
  CAboutDlg dlg(nullptr);
  return dlg.exec();
}

std::vector<std::string> FillPrinterNames() {
  std::vector<std::string> out;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
  return out;
}

// Bytes 1 to 3 match the choices of WantedPdfPrinterName and byte 0 stays 0. A list holding only
// the second known name gives {0, 0, 1, 0}. Names must match exactly, including case.
std::array<uint8_t, 4> DetectPdfPrinters(const std::vector<std::string>& names) {
  std::array<uint8_t, 4> bytes{};
  for (const std::string& n : names) {
    if (n == "CutePDF Writer") bytes[1] = 1;
    if (n == "PDF995") bytes[2] = 1;
    if (n == "PDFCreator") bytes[3] = 1;
  }
  return bytes;
}

std::array<uint8_t, 4> DetectPdfPrinters() { return DetectPdfPrinters(FillPrinterNames()); }

std::string WantedPdfPrinterName(int choice, const std::string& otherName) {
  switch (choice) {
    case 1: return "CutePDF Writer";
    case 2: return "PDF995";
    case 3: return "PDFCreator";
    case 4: return otherName;
    default: return {};
  }
}

// The caller owns the printer and must expect null, which means that the chosen printer has no
// name or isn't installed.
std::unique_ptr<QPrinter> CreatePdfPrinter() {
  IPropertiesOwner* settings = cant::GetAppProperties();
  const int choice = settings ? settings->GetPrefInt(kPrefPdfPrinter) : 0;
  if (choice <= 0 || choice > 4) {
    // The built-in writer is always there.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    return printer;
  }
  const std::string other = settings ? settings->GetPrefString(kPrefPdfPrinterName) : std::string();
  // The text "error" counts as no name, so choice 4 with it ends in null rather than in a search
  // for a printer called that.
  const std::string wanted = WantedPdfPrinterName(choice, other == "error" ? std::string() : other);
  if (wanted.empty()) return nullptr;
  // The built-in writer can also be picked by name through choice 4; it is no system printer, so
  // the search below can't be relied on to find it.
  if (wanted == CSelectPDFPrinterDlg::BuiltInWriterName()) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    return printer;
  }
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
    if (info.printerName().toStdString() == wanted) return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  return nullptr;
}

// Starts the helper only if the file "firstrun" begins with a number other than 0: "1" goes on,
// while "0", text or an empty file gives false.
bool RunFirstRunRegistration(const std::string& programFolder) {
  std::string folder = programFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::ifstream in(folder + "/firstrun");
  long value = 0;
  if (!in || !(in >> value) || value == 0) return false;
  const QString program = QString::fromStdString(folder + "/RegisterDlls");
  if (!QFileInfo(program).isExecutable()) return false;
  // The helper runs on its own and isn't waited for; the result tells only whether it started.
  return QProcess::startDetached(program, {"/rs"});
}
