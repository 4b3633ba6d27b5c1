#pragma once
// A song of the test data opened through File > Open and converted into a score window, as a
// user does it: the file dialog and the conversion dialog answered with OK.
#include <QFileDialog>
#include <filesystem>
#include <string>

#include "app/shell/Cantorelle4App.h"
#include "shell/ShellFixture.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "view/Cantorelle4Doc.h"
#include "view/ModalAnswerer.h"

namespace view_test {

// The only score document afterwards, or null. `folder` names the temporary folder the song
// is copied into.
inline CCantorelle4Doc* OpenConvertedMidi(CCantorelle4App& app, const char* folder, const char* song) {
  namespace fs = std::filesystem;
  const fs::path path = cant::test::MakeTempDir(folder) / song;
  fs::copy_file(cant::test::TestDataDir() / "midi" / song, path);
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

}  // namespace view_test
