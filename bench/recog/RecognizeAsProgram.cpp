// recognize-as-program: the program's own way from page files to a saved score, without its
// windows: the Begin Recognition dialog's list (the files added, OK pressed), the queue
// measured, the recognition job on as many threads as the machine has with the merge and the
// clean-up, the layout, and the score document's save. Its score is what the program saves
// after Recognize; cant-recognize's is compared with it.
//
//   recognize-as-program PAGE... -o OUT.ruz
#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/framework/MessageBox.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "base/Thread.h"
#include "recog/driver/RecogSettings.h"
#include "view/Cantorelle4Doc.h"
#include "view/DocumentSettings.h"
#include "view/RecognitionDlg.h"
#include "view/RecognizeCommand.h"
#include "view/RuzFrame.h"

namespace {

class ProgramSettingsSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner& o) const override { SharedDocumentPreferencesTable(o); }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::vector<std::string> pages;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc)
      out = argv[++i];
    else
      pages.push_back(a);
  }
  if (pages.empty() || out.empty()) {
    std::fprintf(stderr, "usage: recognize-as-program PAGE... -o OUT.ruz\n");
    return 2;
  }
  // Boxes are answered with their default and said on stderr.
  cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest& r) {
    std::fprintf(stderr, "recognize-as-program: %s: %s\n", r.caption.c_str(), r.text.c_str());
    return cant::fw::MessageBoxAnswer{cant::fw::IDOK, false, false};
  });
  IPropertiesOwner settings;
  DefineApplicationSettings(settings, ProgramSettingsSources());
  cant::SetAppProperties(&settings);
  RegisterScoreDocTemplates();

  cant::view::RecognitionQueue queue;
  {
    cant::view::CRecognitionDlg dlg(queue);
    dlg.Open();
    for (const std::string& p : pages)
      if (dlg.AddImageFile(p) == 0) return 1;
    if (!dlg.BeginRecognition()) return 1;
  }
  cant::view::MeasureRecognitionQueue(queue);
  CCantorelle4Doc doc;
  CScore* score = doc.EnsureScore();
  const int threads = std::max(1, GetProcessorCount());
  const int recognised = cant::view::RecognizeQueueIntoScore(*score, *doc.GetObjectIdCounter(), queue,
                                                             cant::recog::SnapshotRecogSettings(settings), threads,
                                                             nullptr);
  if (recognised == 0) {
    std::fprintf(stderr, "recognize-as-program: nothing was recognised\n");
    return 1;
  }
  doc.LayoutAll();
  if (!doc.OnSaveDocument(out)) {
    std::fprintf(stderr, "recognize-as-program: cannot save %s\n", out.c_str());
    return 1;
  }
  cant::SetAppProperties(nullptr);
  return 0;
}
