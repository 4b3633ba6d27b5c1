/*
 * Builds the MIME package, desktop entry and default-application line for a file type and stores
 * them under the user's XDG folders. RegisterFileType drives the work: it writes the package, the
 * entry and the icon, starts the cache tools for what changed, and sets the default last.
 * WriteIfDifferent reports whether a file changed, and that flag decides which tool runs.
 * RegisterShellFileType only translates a document string into a registration and passes it on.
 * The background runner is the one piece of shared state and has its own mutex.
 */
#include "platform/desktop/FileAssociation.h"

#include <QByteArray>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace cant::desktop {
namespace {

// A missing file and an empty one both return ""; exists tells them apart. A file that cannot be
// opened counts as missing.
std::string ReadAll(const fs::path& p, bool* exists = nullptr) {
  std::ifstream in(p, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes only when the content differs; changed tells whether anything was written.
bool WriteIfDifferent(const fs::path& p, const std::string& content, bool& changed) {
  changed = false;
  bool exists = false;
  // The exists test matters for empty content: without it a missing file would compare equal to ""
  // and never be created.
  if (ReadAll(p, &exists) == content && exists) return true;
  std::error_code ec;
  // The error is not looked at here, because a folder that could not be made lets the open below
  // fail.
  fs::create_directories(p.parent_path(), ec);
  // QSaveFile writes to a temporary file and commit() renames it over the target, so a reader sees
  // the old or the new content, never half of it.
  QSaveFile f(QString::fromStdString(p.string()));
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size())) {
    f.cancelWriting();
    return false;
  }
  if (!f.commit()) return false;
  changed = true;
  return true;
}

// The results go into element text and double-quoted attributes, so the apostrophe needs no
// escape. UTF-8 sequences pass through byte by byte.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Quoting of an Exec argument by the desktop entry rules.
std::string ExecQuote(const std::string& s) {
  // An empty argument is not plain and becomes "" in quotes, so it still counts as an argument.
  // The percent sign is missing from the plain set too, so the early return cannot skip its
  // doubling below: /opt/my app/5% becomes "/opt/my app/5%%".
  bool plain = !s.empty();
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '_' || c == '+')) plain = false;
  if (plain) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // A literal percent sign is written twice in Exec.
  std::string result;
  for (char c : out) {
    result += c;
    if (c == '%') result += '%';
  }
  return result;
}

std::string Trim(const std::string& s) {
  // The carriage return is included because getline leaves it on lines ending in CR LF.
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The value of key in [section] of an ini-like text ("" when missing).
std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      inSection = t == "[" + section + "]";
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    // The first match wins and the split is at the first '=', so the value may contain more of
    // them. A key with an empty value looks the same as a missing one.
    if (eq != std::string::npos && Trim(t.substr(0, eq)) == key) return Trim(t.substr(eq + 1));
  }
  return {};
}

// Adds key=value to [section], creating the section at the end when missing; every other
// line stays as it was.
std::string IniAdd(const std::string& text, const std::string& section, const std::string& key, const std::string& value) {
  std::string header = "[" + section + "]";
  std::istringstream in(text);
  std::string line, out;
  bool added = false;
  while (std::getline(in, line)) {
    out += line + "\n";
    // The line goes directly below the first matching header, ahead of the section's other
    // entries, so IniValue finds it before any older line with the same key.
    if (!added && Trim(line) == header) {
      out += key + "=" + value + "\n";
      added = true;
    }
  }
  if (!added) {
    // Puts one blank line before a new section unless the text is empty or already ends in one:
    // "[A]\nx=1" gains a newline, a blank line and then the header.
    if (!out.empty() && out.back() == '\n' && out.size() > 1 && out[out.size() - 2] != '\n') out += "\n";
    out += header + "\n" + key + "=" + value + "\n";
  }
  return out;
}

// Empty parts are kept: "a;b;" gives "a", "b" and "", and "" gives one empty part. The result
// therefore has at least one element and callers may take front().
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return parts;
}

std::mutex g_runnerMutex;
// An empty runner means that QProcess starts the program.
BackgroundRunner g_runner;

bool RunInBackground(const std::string& program, const std::vector<std::string>& args) {
  BackgroundRunner runner;
  {
    std::lock_guard lock(g_runnerMutex);
    // The runner is copied under the lock and called after it is released, so it may itself call
    // SetBackgroundRunner without a deadlock.
    runner = g_runner;
  }
  if (runner) return runner(program, args);
  QStringList a;
  for (const std::string& s : args) a << QString::fromStdString(s);
  // True means the program was started; its exit code is not seen here.
  return QProcess::startDetached(QString::fromStdString(program), a);
}

// Runs the named tool from the path in the background; false when it is not installed.
bool StartTool(const char* name, const fs::path& folder) {
  const QString program = QStandardPaths::findExecutable(name);
  if (program.isEmpty()) return false;
  return RunInBackground(program.toStdString(), {folder.string()});
}

// The version number a desktop entry says it was written in; 0 when it says none.
int DesktopEntryVersion(const std::string& text) {
  const std::string v = IniValue(text, "Desktop Entry", "X-Cantorelle-Version");
  // atoi returns 0 for text that is no number, so such an entry counts as older and is replaced.
  return v.empty() ? 0 : std::atoi(v.c_str());
}

}  // namespace

// Returns the previous runner so that the caller can put it back; passing an empty one brings back
// the QProcess start.
BackgroundRunner SetBackgroundRunner(BackgroundRunner runner) {
  std::lock_guard lock(g_runnerMutex);
  BackgroundRunner old = std::move(g_runner);
  g_runner = std::move(runner);
  return old;
}

fs::path XdgDataHome() {
  const char* v = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored, as the XDG rules ask, and the default under the home folder is
  // used.
  if (v && *v == '/') return v;
  return cant::HomeDir() / ".local/share";
}

fs::path XdgConfigHome() {
  const char* v = std::getenv("XDG_CONFIG_HOME");
  if (v && *v == '/') return v;
  return cant::HomeDir() / ".config";
}

fs::path MimePackagePath(const FileTypeRegistration&) { return XdgDataHome() / "mime/packages/cantorelle.xml"; }
fs::path DesktopEntryPath(const FileTypeRegistration& reg) { return XdgDataHome() / "applications" / reg.desktopId; }
fs::path MimeAppsListPath() { return XdgConfigHome() / "mimeapps.list"; }
fs::path IconPath(const FileTypeRegistration& reg) {
  return XdgDataHome() / "icons/hicolor/scalable/apps" / (reg.icon + ".svg");
}

// The same registration must give the same bytes each time, since WriteIfDifferent compares them
// to decide whether the database tool has to run.
std::string BuildMimePackageXml(const FileTypeRegistration& reg) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + XmlEscape(reg.mimeType) + "\">\n"
      "    <comment>" + XmlEscape(reg.comment) + "</comment>\n";
  // Score files begin with "RUZ " or "RUZ2".
  xml += "    <magic priority=\"50\">\n"
         "      <match type=\"string\" value=\"RUZ \" offset=\"0\"/>\n"
         "      <match type=\"string\" value=\"RUZ2\" offset=\"0\"/>\n"
         "    </magic>\n";
  for (const std::string& g : reg.globs) xml += "    <glob pattern=\"" + XmlEscape(g) + "\"/>\n";
  xml += "  </mime-type>\n</mime-info>\n";
  return xml;
}

// Raise kDesktopEntryVersion when this text changes: entries already written with the current
// number are kept, so users would not get the new text. The %f stays outside ExecQuote, which
// would double its percent sign and turn the file argument into literal text.
std::string BuildDesktopEntry(const FileTypeRegistration& reg) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + reg.appName + "\n"
         "Comment=Music notation and recognition of printed scores\n"
         "Exec=" + ExecQuote(reg.exec) + " %f\n"
         "Icon=" + reg.icon + "\n"
         "Terminal=false\n"
         "Categories=AudioVideo;Audio;Midi;\n"
         "MimeType=" + reg.mimeType + ";\n"
         "X-Cantorelle-Version=" + std::to_string(kDesktopEntryVersion) + "\n";
}

std::string FindDefaultApplication(const std::string& mimeType) {
  // The user's own list first, then the older place under the data folder.
  for (const fs::path& p : {MimeAppsListPath(), XdgDataHome() / "applications/mimeapps.list"}) {
    std::string value = IniValue(ReadAll(p), "Default Applications", mimeType);
    // The value is a list in order of preference: "a.desktop;b.desktop;" returns "a.desktop".
    if (!value.empty()) return Split(value, ';').front();
  }
  return {};
}

FileTypeResult RegisterFileType(const FileTypeRegistration& reg) {
  FileTypeResult r;
  // Without a type or a program nothing is written, and the result comes back with ok false.
  if (reg.mimeType.empty() || reg.exec.empty()) return r;
  if (!reg.globs.empty() && !WriteIfDifferent(MimePackagePath(reg), BuildMimePackageXml(reg), r.mimeWritten)) return r;
  // The desktop entry: written when missing or when an older version of the program wrote
  // it; an entry of this version (or a later one) may carry the user's edits and stays.
  bool entryExists = false;
  const std::string entry = ReadAll(DesktopEntryPath(reg), &entryExists);
  if (!entryExists || DesktopEntryVersion(entry) < kDesktopEntryVersion) {
    if (!WriteIfDifferent(DesktopEntryPath(reg), BuildDesktopEntry(reg), r.desktopWritten)) return r;
  } else {
    // Any difference sets the flag, a new program path as well as an edit by the user.
    r.desktopKept = entry != BuildDesktopEntry(reg);
  }
  if (!reg.iconSource.empty()) {
    bool sourceExists = false;
    const std::string svg = ReadAll(reg.iconSource, &sourceExists);
    // The result is not checked: a failed icon write leaves iconWritten false but does not stop
    // the registration.
    if (sourceExists && !svg.empty()) WriteIfDifferent(IconPath(reg), svg, r.iconWritten);
  }
  // The tools start after the files are in place, because they read those folders. StartTool is
  // reached only when its file changed, so an unchanged start runs no tool.
  if (r.mimeWritten && StartTool("update-mime-database", XdgDataHome() / "mime")) ++r.toolsStarted;
  if (r.desktopWritten && StartTool("update-desktop-database", XdgDataHome() / "applications")) ++r.toolsStarted;
  // A default that already names this program sets neither defaultSet nor defaultKept.
  std::string current = FindDefaultApplication(reg.mimeType);
  if (current.empty()) {
    bool changed = false;
    std::string text = ReadAll(MimeAppsListPath());
    if (!WriteIfDifferent(MimeAppsListPath(), IniAdd(text, "Default Applications", reg.mimeType, reg.desktopId + ";"), changed))
      return r;
    r.defaultSet = changed;
  } else if (current != reg.desktopId) {
    r.defaultKept = true;
  }
  r.ok = true;
  return r;
}

FileTypeResult RegisterShellFileType(const std::string& docString, const std::string& mimeType, const std::string& exec,
                                     const std::string& iconSource) {
  std::vector<std::string> parts = Split(docString, '\n');
  // Positions past the end read as empty, so a short document string is handled like one with
  // blank fields.
  auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  std::string typeId = part(5);
  // The id only decides whether to register and stands in for a blank type name; the MIME type
  // comes from the caller.
  if (typeId.empty()) return {};
  FileTypeRegistration reg;
  reg.mimeType = mimeType;
  reg.comment = part(6).empty() ? typeId : part(6);
  reg.exec = exec;
  reg.iconSource = iconSource;
  // ".ruz;.abc" becomes "*.ruz" and "*.abc". Empty parts are dropped, since they would give the
  // pattern "*", which matches every file name.
  for (const std::string& ext : Split(part(4), ';'))
    if (!ext.empty()) reg.globs.push_back("*" + ext);
  return RegisterFileType(reg);
}

}  // namespace cant::desktop
