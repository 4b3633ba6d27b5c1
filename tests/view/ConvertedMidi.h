#pragma once
// A song of the test data opened through File > Open and converted into a score window, as a
// user does it: the file dialog and the conversion dialog answered with OK.
#include <QFileDialog>
#include <filesystem>
#include <string>

#include "app/shell/Cantorelle4App.h"
#include "shell/ShellFixture.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/ModalAnswerer.h"
#include "view/RuzFrame.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewTestSupport.h"

namespace view_test {

// The only score document afterwards, or null. `folder` names the temporary folder the song
// of the test data is copied into; OpenConvertedMidiFile opens a song file where it lies.
inline CCantorelle4Doc* OpenConvertedMidiFile(CCantorelle4App& app, const std::filesystem::path& path) {
  ModalAnswerer files;
  files.Answer<QFileDialog>(true, [&](QFileDialog* d) { d->selectFile(QString::fromStdString(path.string())); });
  ModalAnswerer conversion;
  conversion.Answer<CMidi2ScoreDialog>(true);
  app.OnFileOpen();
  cant::test::Pump(50);
  if (conversion.Answered() != 1) return nullptr;
  const auto& docs = app.GetTemplate(kScoreTemplate)->GetDocuments();
  return docs.size() == 1 ? dynamic_cast<CCantorelle4Doc*>(docs.front().get()) : nullptr;
}
inline CCantorelle4Doc* OpenConvertedMidi(CCantorelle4App& app, const char* folder, const char* song) {
  namespace fs = std::filesystem;
  const fs::path path = cant::test::MakeTempDir(folder) / song;
  fs::copy_file(cant::test::TestDataDir() / "midi" / song, path);
  return OpenConvertedMidiFile(app, path);
}

// The program with score windows laid out by the test pagination, its main window shown at
// 1400 x 1000. Shot leaves a widget's picture in the folder CANTORELLE_VIEW_SHOTS names.
class ScoreWindowTest : public cant::test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InstallUndoOperations();
    RegisterScoreDocTemplates();
    InstallTestLayout();
    ASSERT_TRUE(Start());
    Frame()->resize(1400, 1000);
    Frame()->show();
  }
  static void Shot(QWidget* w, const char* name) {
    if (const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS"); !folder.isEmpty())
      w->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }
};

// A document's window once its engine has laid out pages; all null when that does not come.
struct ScoreWindow {
  CRuzFrame* frame = nullptr;
  CCantorelle4View* view = nullptr;
  CScoreEditEngine* engine = nullptr;
};
inline ScoreWindow LaidOutWindow(CCantorelle4Doc& doc) {
  auto* frame = dynamic_cast<CRuzFrame*>(doc.GetFirstView()->GetParentFrame());
  CCantorelle4View* view = frame ? frame->GetSplitter()->ScorePane() : nullptr;
  if (!view || !cant::test::PumpUntil([&] { return view->GetEngine() && view->GetEngine()->GetPageCount() > 0; }))
    return {};
  return {frame, view, view->GetEngine()};
}

}  // namespace view_test
