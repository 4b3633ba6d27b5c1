#include "midieditor/record/JukeboxDocument.h"

#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/ProgressJob.h"
#include "midi/model/Midi.h"
#include "view/Cantorelle4Doc.h"

namespace cant::midieditor {

namespace {

// While a file of the list is opened: its jobs run inline, the score does not ask for its
// page images, and every box is answered with its harmless button.
class QuietLoadScope {
 public:
  QuietLoadScope() : m_inline(g_runJobsInline.exchange(true)) {
    if (g_app) {
      m_hadQuiet = (g_app->GetRequestFlags() & REQ_QUIET_IMAGE_ASSOCIATIONS) != 0;
      g_app->AddRequestFlags(REQ_QUIET_IMAGE_ASSOCIATIONS);
    }
    m_previousHook = cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest& request) {
      cant::fw::MessageBoxAnswer answer;
      answer.answered = false;
      switch (request.flags & 0xF) {
        case cant::fw::MB_YESNO:
        case cant::fw::MB_YESNOCANCEL:
          answer.button = cant::fw::IDNO;
          break;
        case cant::fw::MB_OKCANCEL:
        case cant::fw::MB_RETRYCANCEL:
          answer.button = cant::fw::IDCANCEL;
          break;
        default:
          answer.button = cant::fw::IDOK;
          break;
      }
      return answer;
    });
  }
  ~QuietLoadScope() {
    cant::fw::SetMessageBoxHook(std::move(m_previousHook));
    if (g_app && !m_hadQuiet) g_app->SetRequestFlags(g_app->GetRequestFlags() & ~REQ_QUIET_IMAGE_ASSOCIATIONS);
    g_runJobsInline = m_inline;
  }
  QuietLoadScope(const QuietLoadScope&) = delete;
  QuietLoadScope& operator=(const QuietLoadScope&) = delete;

 private:
  bool m_inline;
  bool m_hadQuiet = false;
  cant::fw::MessageBoxHook m_previousHook;
};

}  // namespace

CJukeboxDocument::CJukeboxDocument() = default;

CJukeboxDocument::~CJukeboxDocument() { Close(); }

bool CJukeboxDocument::Open(const std::string& path) {
  Close();
  QuietLoadScope quiet;
  m_doc = std::make_unique<CCantorelle4Doc>();
  return m_doc->OnOpenDocument(path);
}

void CJukeboxDocument::StartPlayback() {
  if (m_doc) m_doc->StartPlayback();
}

// The document's own Stop and Play/Pause commands stay off while the jukebox plays (the
// user's transport must not touch the jukebox's run): the jukebox drives the song directly.
void CJukeboxDocument::Stop() {
  if (CMidi* song = m_doc ? m_doc->GetMidi() : nullptr) song->ResetPlayback();
}

void CJukeboxDocument::PlayPause() {
  CMidi* song = m_doc ? m_doc->GetMidi() : nullptr;
  if (!song) return;
  if (song->IsPlaying())
    song->StopPlayback();  // a pause: the player keeps its place
  else
    song->StartPlayback();
}

void CJukeboxDocument::Close() {
  if (!m_doc) return;
  // The document belongs to no template: closing it leaves it to us.
  m_doc->OnCloseDocument();
  m_doc.reset();
}

void InstallJukeboxDocuments() {
  SetJukeboxDocumentFactory([] { return std::unique_ptr<IJukeboxDocument>(new CJukeboxDocument()); });
}

}  // namespace cant::midieditor
