#pragma once
// The jukebox's files: each opens into a score document of its own, without a window, and
// plays through that document's transport.
#include <memory>

#include "playback/record/Jukebox.h"

class CCantorelle4Doc;

namespace cant::midieditor {

class CJukeboxDocument : public IJukeboxDocument {
 public:
  CJukeboxDocument();
  ~CJukeboxDocument() override;
  // Opens the file with the progress jobs running on this thread, without asking for page
  // images and without message boxes: a file that cannot be read is only skipped.
  bool Open(const std::string& path) override;
  void StartPlayback() override;
  void Stop() override;
  void PlayPause() override;
  void Close() override;
  CCantorelle4Doc* GetDocument() const { return m_doc.get(); }

 private:
  std::unique_ptr<CCantorelle4Doc> m_doc;
};

// Gives the jukebox its documents.
void InstallJukeboxDocuments();

}  // namespace cant::midieditor
