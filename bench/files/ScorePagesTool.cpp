// cant-score-pages: opens files as the program opens them (MusicXML, NIFF, score files of any
// version through File > Open's own functions; MIDI files converted with the conversion
// dialog's defaults), laid out as the program lays them out, and prints one row per file:
// staves, the notes, rests and second-voice stems on each staff, the bars whose rhythm does
// not add up, the pages, the staff sizes, and how many changes the import named. --figures
// adds every page's lines and staff rows (size and place); --png draws every page into an
// image as the screen shows it (voice colours, bars in error tinted). A measuring tool: two
// builds' rows side by side show what a change did to a whole class of files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "ProgramScore.h"
#include "render/LayoutDrawHost.h"
#include "render/PageLayout.h"
#include "render/QtDrawSurface.h"
#include "render/ScorePainter.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "view/ScorePass.h"

namespace {

constexpr const char* kUsage =
    "usage: cant-score-pages [--help] [--figures] [--voices N] [--png DIR] [--zoom Z] FILE...\n"
    "\n"
    "Opens each FILE as the program opens it (a score file, MusicXML or NIFF; a MIDI file is\n"
    "converted with the conversion dialog's defaults and N voices, 1 unless given), lays it out\n"
    "as the program does and prints one row: the file, its staves, per staff the note heads,\n"
    "rests (shown) and stems of a second or later voice (n/r/v), the bars whose rhythm does not\n"
    "add up, the pages, the staff sizes (spaces in 1/360 mm), and how many changes the import\n"
    "named (then each change, indented).\n"
    "--figures adds each page's lines, each line's staff rows as staff/space@distance from the\n"
    "line's top (1/360 mm).\n"
    "--png DIR draws every page into DIR/NAME-pN.png as the screen shows it (voices in their\n"
    "colours, bars in error tinted) at the zoom (default 1.4: 128 pixels an inch).\n";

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

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The pages registered as the view registers them (every page of the score, in order).
void DrawPages(CScore& score, const std::string& prefix, double zoom) {
  cant::render::CScorePainter painter(&score.GetTextStyles());
  painter.SetZoom(zoom);
  painter.SetVoiceColouring(true);
  if (IPropertiesOwner* settings = score.GetProperties()) painter.SetRehearsalLetters(settings->GetPrefInt(8224) == 1);
  painter.Reset(score.GetViewMode());
  const std::vector<CPageLayout*> pages = score.GetPages();
  cant::view::RegisterScorePages(painter, pages);
  const ScreenHost host;
  for (size_t i = 0; i < pages.size(); ++i) {
    const CRect rect = painter.GetPageRectWithGap(static_cast<int>(i));
    QImage image(std::max(1, rect.Width()), std::max(1, rect.Height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter qp(&image);
      qp.translate(-rect.left, -rect.top);
      cant::render::CQtDrawSurface surface(&qp);
      painter.AttachDC(&surface, false, false);
      pages[i]->Draw(painter, &host, nullptr);
      painter.DetachDC();
    }
    image.save(QString::fromStdString(prefix + "-p" + std::to_string(i + 1) + ".png"));
  }
}

int Measure(const std::string& path, int voices, bool figures, const std::string& pngDir, double zoom) {
  bench_files::ProgramScore opened;
  const bool midi = bench_files::IsMidiFileName(path);
  if (!(midi ? bench_files::ConvertAsTheProgram(path, voices, opened) : bench_files::OpenAsTheProgram(path, opened))) {
    std::printf("%s\tnot read: %s\n", path.c_str(), opened.error.c_str());
    return 1;
  }
  CScore& score = *opened.score;
  int32_t staves = 0, errors = 0, pages = 0;
  std::string perStaff;
  std::set<int32_t> sizes;
  for (CPart* part : score.GetParts()) {
    CSystemManager* grid = part->GetSystemManager();
    pages += part->GetPageCount();
    for (int32_t n = 0; n < part->GetPageCount(); ++n)
      if (const CPageLayout* page = part->GetPage(n))
        for (int32_t l = 0; l < page->GetLineCount(); ++l)
          if (const CSystemLayout* line = page->GetLine(l))
            for (int32_t r = 0; r < line->GetRowCount(); ++r) sizes.insert(line->GetRow(r)->GetLineDistance());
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
  }
  std::string sizeText;
  for (int32_t size : sizes) sizeText += (sizeText.empty() ? "" : ",") + std::to_string(size);
  std::printf("%s\t%d staves\t%s\t%d bars in error\t%d pages\tstaff spaces %s\t%zu changes named\n", path.c_str(),
              staves, perStaff.c_str(), errors, pages, sizeText.c_str(), opened.notices.size());
  for (const std::string& notice : opened.notices) std::printf("\t%s\n", notice.c_str());
  if (figures) std::fputs(bench_files::LayoutFigures(score).c_str(), stdout);
  if (!pngDir.empty()) DrawPages(score, pngDir + "/" + BaseName(path), zoom);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pngDir;
  double zoom = 1.4;
  int voices = 1;
  bool figures = false;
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
    } else if (a == "--voices" && i + 1 < argc) {
      voices = std::atoi(argv[++i]);
    } else if (a == "--figures") {
      figures = true;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || zoom <= 0 || voices < 1 || voices > 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  IPropertiesOwner settings;
  bench_files::SetUpAsTheProgram(settings);
  int failures = 0;
  for (const std::string& file : files) failures += Measure(file, voices, figures, pngDir, zoom);
  return failures ? 1 : 0;
}
