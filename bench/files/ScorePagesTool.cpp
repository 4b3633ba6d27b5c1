// cant-score-pages: reads files the program opens (MusicXML, NIFF, score files of any version)
// into scores as the program does, lays each out and prints one row per file: staves, the
// notes, rests and second-voice stems on each staff, the bars whose rhythm does not add up,
// the pages, and how many changes the import named. With --png it draws every page into an
// image as the screen shows it (voice colours, bars in error tinted). A measuring tool: two
// builds' rows side by side show what a change did to a whole class of files.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "FileKind.h"
#include "ScoreClasses.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "files/niff/NiffImport.h"
#include "files/older/LegacyScoreFile.h"
#include "midi/model/MidiInstrument.h"
#include "render/LayoutDrawHost.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "render/ScorePainter.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/TreeOperations.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

namespace {

constexpr const char* kUsage =
    "usage: cant-score-pages [--help] [--png DIR] [--zoom Z] FILE...\n"
    "\n"
    "Reads each FILE (MusicXML, NIFF or a score file) into a score as the program opens it,\n"
    "lays it out and prints one row: the file, its staves, per staff the note heads, rests\n"
    "(shown) and stems of a second or later voice (n/r/v), the bars whose rhythm does not add\n"
    "up, the pages, and how many changes the import named (then each change, indented).\n"
    "--png DIR draws every page into DIR/NAME-pN.png as the screen shows it (voices in their\n"
    "colours, bars in error tinted) at the zoom (default 1.4: 128 pixels an inch).\n";

// The document's settings that imports set and layout reads, with the program's defaults.
class ToolSettings : public IPropertiesOwner {
 public:
  ToolSettings() {
    CreatePreferenceSet(false);
    BeginPage(1);
    BeginGroup(1, 0, 0, 10, 10);
    AddInt(8240, false, 5);     // part names: not shown
    AddBool(8241, false, true);  // the first bar's number
    AddInt(8242, false, 1);     // the first bar is bar 1
    AddInt(8243, false, 2);     // bar numbers at every staff's start
    AddInt(8254, false, 0);     // clefs on every line
    AddInt(8247, false, 0);     // lyrics shown
    AddBool(8252, false, true);  // bars whose rhythm does not add up tinted
    AddInt(8224, false, 0);     // rehearsal marks as numbers
    AddInt(8244, false, 2);     // no page numbers
  }
};

class ToolDocument : public CDetachedScoreDocument {
 public:
  CMidiInstrumentList* GetInstrumentList() override { return &m_instruments; }
  IPropertiesOwner* GetProperties() override { return &m_toolSettings; }

 private:
  CMidiInstrumentList m_instruments{nullptr};
  ToolSettings m_toolSettings;
};

// Drawn as the view draws a page: not for output, so voice and error colours show.
class ScreenHost : public cant::render::ILayoutDrawHost {
 public:
  bool IsDrawingForOutput() const override { return false; }
  bool PrintsColours() const override { return true; }
  bool IsRowActive(const CStaffLayout*) const override { return true; }
  const CPageLayout* GetCurrentPage() const override { return nullptr; }
  const CSystemLayout* GetCurrentLine() const override { return nullptr; }
  const CStaffLayout* GetCurrentRow() const override { return nullptr; }
};

using bench_files::Kind;
using bench_files::KindOf;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void DrawPages(CScore& score, CPart& part, const std::string& prefix, double zoom) {
  cant::render::CScorePainter painter(&score.GetTextStyles());
  painter.SetZoom(zoom);
  painter.SetVoiceColouring(true);
  if (IPropertiesOwner* settings = score.GetProperties()) painter.SetRehearsalLetters(settings->GetPrefInt(8224) == 1);
  painter.Reset(0);
  for (int32_t i = 0; i < part.GetPageCount(); ++i) part.GetPage(i)->AddMetrics(painter);
  painter.ComputeAverageStaffSpace();
  const ScreenHost host;
  for (int32_t i = 0; i < part.GetPageCount(); ++i) {
    const CRect rect = painter.GetPageRectWithGap(i);
    QImage image(std::max(1, rect.Width()), std::max(1, rect.Height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter qp(&image);
      qp.translate(-rect.left, -rect.top);
      cant::render::CQtDrawSurface surface(&qp);
      painter.AttachDC(&surface, false, false);
      part.GetPage(i)->Draw(painter, &host, nullptr);
      painter.DetachDC();
    }
    image.save(QString::fromStdString(prefix + "-p" + std::to_string(i + 1) + ".png"));
  }
}

int Measure(const std::string& path, const std::string& pngDir, double zoom) {
  ToolDocument document;
  CScore score;
  score.SetDocument(&document);
  std::vector<std::string> notices;
  std::string error;
  bool ok = false;
  switch (KindOf(path)) {
    case Kind::MusicXml: {
      MusicXmlImporter importer(&score, nullptr);
      ok = importer.Import(nullptr, path) != 0;
      error = importer.GetError();
      notices = importer.GetNotices();
      break;
    }
    case Kind::Niff: {
      CNiffImport importer(&score);
      ok = importer.Import(nullptr, path) != 0;
      error = importer.GetError();
      break;
    }
    case Kind::Score: {
      RuzStreamReader reader(path);
      ok = reader.LoadFile() && score.LoadRuz(&document, reader);
      break;
    }
    case Kind::Midi:
      error = "a MIDI file (cant-import turns one into notation)";
      break;
  }
  if (!ok) {
    std::printf("%s\tnot read: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  // As the document does once an import is in: the bars timed, then laid out.
  for (CPart* part : score.GetParts())
    if (CSystemManager* grid = part->GetSystemManager()) grid->ComputeVerticalTimes();
  score.Repaginate(nullptr);
  score.Repaginate(nullptr);
  int32_t staves = 0, errors = 0, pages = 0;
  std::string perStaff;
  for (CPart* part : score.GetParts()) {
    CSystemManager* grid = part->GetSystemManager();
    pages += part->GetPageCount();
    for (CStaff* staff : grid->GetStaves()) {
      if (!staff) continue;
      ++staves;
      int32_t notes = 0, rests = 0, later = 0;
      for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
        const CMeasure* m = staff->GetMeasure(c);
        if (!m) continue;
        errors += m->HasRhythmError() ? 1 : 0;
        for (const CMeasureChunk* chunk : m->GetChunks()) {
          const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
          if (!event) continue;
          for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
            const CDurationChunk* d = event->GetVoiceChunk(slot);
            if (!d) continue;
            if (const auto* stem = dynamic_cast<const CStemChunk*>(d)) {
              notes += int32_t(stem->GetNotes().size());
              later += slot > 0 ? 1 : 0;
            } else if (dynamic_cast<const CRestChunk*>(d) && !d->IsHidden()) {
              ++rests;
            }
          }
        }
      }
      perStaff += (perStaff.empty() ? "" : " ") + std::to_string(notes) + "/" + std::to_string(rests) + "/" +
                  std::to_string(later);
    }
    if (!pngDir.empty()) DrawPages(score, *part, pngDir + "/" + BaseName(path), zoom);
  }
  std::printf("%s\t%d staves\t%s\t%d bars in error\t%d pages\t%zu changes named\n", path.c_str(), staves,
              perStaff.c_str(), errors, pages, notices.size());
  for (const std::string& notice : notices) std::printf("\t%s\n", notice.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pngDir;
  double zoom = 1.4;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--png" && i + 1 < argc) {
      pngDir = argv[++i];
    } else if (a == "--zoom" && i + 1 < argc) {
      zoom = std::atof(argv[++i]);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || zoom <= 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  InstallPagination();
  RegisterEventChunkClasses();
  bench_files::RegisterScoreClasses();
  int failures = 0;
  for (const std::string& file : files) failures += Measure(file, pngDir, zoom);
  return failures ? 1 : 0;
}
