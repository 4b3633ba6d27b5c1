#pragma once
// A score as the program makes it of a file, for the measuring tools: the program's own set-up
// (its settings table on a profile of the tool's own, the score document's classes and
// services), a score document of the program's (its settings, instruments and palette state),
// and the file opened through File > Open's own functions: a score file, MusicXML or NIFF read
// and laid out by ReadScoreFile and LayOutOpenedScore, as the document does; a MIDI file read
// as the document reads it and converted with the conversion dialog's defaults, then laid out
// as the new document lays it out.
//
// The source also builds against older trees (bff59187): where the shared open function is
// missing, the file is opened through the document's File > Open itself (OnOpenDocument).
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/framework/MessageBox.h"
#include "base/AppSettings.h"
#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "files/older/LegacyScoreFile.h"
#include "midi/model/Midi.h"
#include "midi/toscore/MidiScoreCommand.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "render/Paginate.h"
#include "render/SystemLayout.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/TreeOperations.h"
#include "ui/midiscore/Midi2ScoreDialogLogic.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/DocumentSettings.h"
#include "view/RuzFrame.h"
#ifdef CANT_TOOL_WORD_LISTS
#include "platform/Paths.h"
#include "recog/text/LyricWordLists.h"
#endif
#if __has_include("files/ScoreOpen.h")
#include "files/ScoreOpen.h"
#define CANT_TOOL_SHARED_OPEN 1
#endif

namespace bench_files {

// What the settings table takes from the program's subsystems: the score document's shared
// pages; no PDF printers, instrument templates, keys or plug-ins.
class ToolSettingsSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner& owner) const override {
    SharedDocumentPreferencesTable(owner);
  }
};

// Where the message boxes' texts go while a file is opened (none when null).
inline std::vector<std::string>* g_toolMessages = nullptr;

// The program's start as far as a score is concerned, once per process: a profile of the
// tool's own (a fresh one unless CANTORELLE_PROFILE names one: the program's defaults), the
// application's settings on `app`, the undo operations, the score document's classes and
// services, jobs run where they are started, and every message box answered with its default
// (its text kept in g_toolMessages while that is set).
inline void SetUpAsTheProgram(IPropertiesOwner& app) {
  if (qEnvironmentVariableIsEmpty("CANTORELLE_PROFILE")) {
    // Gone with the process; in memory where the system has a folder for it (every setting
    // changed is written to the profile at once).
    const QString base = QDir("/dev/shm").exists() ? QString("/dev/shm") : QDir::tempPath();
    static QTemporaryDir folder(base + "/cant-tool-profile-XXXXXX");
    qputenv("CANTORELLE_PROFILE", folder.filePath("Cantorelle.ini").toLocal8Bit());
  }
  DefineApplicationSettings(app, ToolSettingsSources());
  cant::SetAppProperties(&app);
  InstallUndoOperations();
  RegisterScoreDocTemplates();
  InstallLegacyScoreReader();
#ifdef CANT_TOOL_WORD_LISTS
  // The word lists the program installs at start: the bare syllables of a converted MIDI file
  // join into words by them.
  InstallLyricWordLists(cant::ProgramDataDir().string());
#endif
  g_runJobsInline = true;
  cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest& request) {
    if (g_toolMessages) g_toolMessages->push_back(request.text);
    cant::fw::MessageBoxAnswer answer;
    answer.answered = false;
    return answer;
  });
}

// A score the program made of a file, in a document of the program's.
struct ProgramScore {
  std::unique_ptr<CCantorelle4Doc> document;
  CScore* score = nullptr;
  std::string error;                 // why there is no score
  std::vector<std::string> notices;  // what a MusicXML import changed (shared open only)
};

// The file opened as File > Open opens it (score files, MusicXML, NIFF).
inline bool OpenAsTheProgram(const std::string& path, ProgramScore& out) {
  out.document = std::make_unique<CCantorelle4Doc>();
#ifdef CANT_TOOL_SHARED_OPEN
  CScore* score = out.document->EnsureScore();
  ScoreFileReading reading;
  if (!ReadScoreFile(*score, out.document.get(), out.document.get(), path, reading)) {
    out.error = reading.cause.empty() ? "the file is no score the program opens" : reading.cause;
    return false;
  }
  LayOutOpenedScore(*score);
  out.notices = reading.notices;
  out.score = score;
#else
  // The changes an import names come in the document's message: "... was opened with these
  // changes:", a blank line, one change a line.
  std::vector<std::string> messages;
  g_toolMessages = &messages;
  const bool opened = out.document->OnOpenDocument(path) && out.document->GetScore();
  g_toolMessages = nullptr;
  if (!opened) {
    out.error = messages.empty() ? "not opened" : messages.front();
    return false;
  }
  for (const std::string& text : messages) {
    const size_t at = text.find("was opened with these changes:\n");
    if (at == std::string::npos) continue;
    size_t from = text.find('\n', at) + 1;
    while (from < text.size()) {
      const size_t end = text.find('\n', from);
      const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (!line.empty()) out.notices.push_back(line);
      if (end == std::string::npos || text.compare(end, 2, "\n\n") == 0) break;
      from = end + 1;
    }
  }
  out.score = out.document->GetScore();
#endif
  return true;
}

// The MIDI file read as the document reads it, converted with the conversion dialog's defaults
// and `voices` voices into a new document's score, and laid out as the new document is.
inline bool ConvertAsTheProgram(const std::string& path, int voices, ProgramScore& out) {
  CCantorelle4Doc songDocument;
  if (!songDocument.OnOpenDocument(path) || !songDocument.GetMidi()) {
    out.error = "the MIDI file was not read";
    return false;
  }
  CMidi& song = *songDocument.GetMidi();
  CMidi2ScoreDialogLogic dialog(song);
  dialog.Open();
  dialog.maxVoices = voices - 1;
  const MidiToScoreOptions options = dialog.GetOptions();
  CMidiConversionSource source(song, options);
  CPendingMidiConversion pending(source.Get(), options);
  out.document = std::make_unique<CCantorelle4Doc>();
  CScore* score = out.document->EnsureScore();
  if (NewFromMidiConversion(*score) != 1) {
    out.error = "not converted";
    return false;
  }
  out.document->LayoutAll();
  out.score = score;
  return true;
}

// Whether the file is a MIDI file (by its name, as File > Open tells it).
inline bool IsMidiFileName(const std::string& path) {
  const size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "mid" || ext == "midi" || ext == "rmi";
}

// The laid-out pages in figures: per part its pages, per page its lines, per line its staff
// rows with the staff's index, its staff space and its distance from the line's top (layout
// units). Two scores laid out alike give the same text.
inline std::string LayoutFigures(const CScore& score) {
  std::string out;
  for (int32_t p = 0; p < score.GetPartCount(); ++p) {
    const CPart& part = *score.GetPart(p);
    out += "part " + std::to_string(p + 1) + ": " + std::to_string(part.GetPageCount()) + " pages\n";
    for (int32_t n = 0; n < part.GetPageCount(); ++n) {
      const CPageLayout* page = part.GetPage(n);
      if (!page) continue;
      out += " page " + std::to_string(n + 1) + ": " + std::to_string(page->GetLineCount()) + " lines\n";
      for (int32_t l = 0; l < page->GetLineCount(); ++l) {
        const CSystemLayout* line = page->GetLine(l);
        if (!line) continue;
        out += "  line " + std::to_string(l + 1) + ":";
        for (int32_t r = 0; r < line->GetRowCount(); ++r) {
          const CStaffLayout* row = line->GetRow(r);
          out += " " + std::to_string(row->GetStaffIndex()) + "/" + std::to_string(row->GetLineDistance()) + "@" +
                 std::to_string(line->GetStaffRowY(row));
        }
        out += "\n";
      }
    }
  }
  return out;
}

}  // namespace bench_files
