#include "midieditor/record/RecordingServices.h"

#include <algorithm>
#include <memory>

#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MidiQuantizer.h"
#include "midi/toscore/ScoreFromMidiEdits.h"
#include "midieditor/views/MidiViewBase.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/record/MidiRecorder.h"
#include "view/widgets/StepKeypad.h"

namespace cant::midieditor {

CMidiTrack* CRecordingServices::GetViewTrack(CView* view) const {
  auto* perTrack = dynamic_cast<CMidiPerTrackView*>(view);
  return perTrack ? perTrack->GetTrack() : nullptr;
}

int32_t CRecordingServices::GetViewRecordValue(CView* view) const {
  // The voice (a staff's track) or channel chosen in the view.
  auto* perTrack = dynamic_cast<CMidiPerTrackView*>(view);
  return perTrack ? std::max(perTrack->GetChannel(), 0) : 0;
}

int32_t CRecordingServices::GetViewGrid(CView* view) const {
  auto* midiView = dynamic_cast<CMidiView*>(view);
  return midiView ? midiView->GetSnapTicks() : 1;
}

void CRecordingServices::StartRecording(CMidi& song, const std::vector<CMidiTrack*>& tracks,
                                        const std::vector<int32_t>& listValues,
                                        const std::vector<int32_t>& trackValues, int32_t mode) {
  StartSongRecording(song, tracks, listValues, trackValues, mode);
}

std::vector<CMidiTrack*> CRecordingServices::GetRecordedTracks(CMidi& song) const {
  return GetSongRecordedTracks(song);
}

void CRecordingServices::InitQuantizer(int32_t minimumLength, int32_t gridKind) {
  m_minimumLength = std::max(minimumLength, 0);
  m_gridKind = std::clamp<int32_t>(gridKind, CMidiQuantizer::kRoundDown, CMidiQuantizer::kRoundNearest);
}

void CRecordingServices::QuantizeTrack(CMidiTrack* track, int32_t grid) {
  if (!track) return;
  CMidiQuantizer quantizer;
  quantizer.Init();
  quantizer.mode = m_gridKind;
  quantizer.tolerance = m_minimumLength;
  // Inside the stop's step, so that Undo takes the quantising back with it.
  CMidi* song = track->GetSong();
  quantizer.target = song ? song->GetUndoTransaction() : nullptr;
  const int32_t g = std::max(grid, 1);
  quantizer.QuantizeTrack(track, g, g);
}

void CRecordingServices::ApplyTrackToScore(CMidiTrack* track, CUndoTransaction* transaction) {
  if (track && track->GetScoreStaff()) ApplyMidiTrackToScore(track, transaction);
}

namespace {

// The step-time keypad of the running step recording, and whether it was shown when the
// recording started. The user's "Do not display this window in the future" is kept in the
// settings, so it holds for later sessions too; a keypad not shown still takes the keys.
std::unique_ptr<CStepRecWnd>& StepWindow() {
  static std::unique_ptr<CStepRecWnd> window;
  return window;
}
bool g_keypadShown = false;
constexpr UINT kSetShowStepKeypad = 1828;

bool KeypadWanted() {
  IPropertiesOwner* settings = cant::GetAppProperties();
  return !settings || settings->GetBool(kSetShowStepKeypad);
}

void SendToStepRecorder(int code) {
  CMidiPlayback* playback = CMidiPlayback::Get(true);
  CMidiPlayer* player = playback ? playback->GetPlayer() : nullptr;
  CMidiRecorder* recorder = player ? player->GetRecorder() : nullptr;
  if (recorder && StepWindow()) recorder->OnStepCommand(code);
}

void OpenStepKeypad() {
  StepWindow() = std::make_unique<CStepRecWnd>();
  CStepRecWnd::SetStepKeySink(&SendToStepRecorder);
  g_keypadShown = KeypadWanted();
  if (g_keypadShown) StepWindow()->show();
}

void CloseStepKeypad() {
  std::unique_ptr<CStepRecWnd> window = std::move(StepWindow());
  if (!window) return;
  // The check box counts as read when the window is closed now, as on its Close button. A
  // keypad that was never shown leaves the choice as it was.
  if (window->isVisible()) window->reject();
  if (g_keypadShown && window->GetCheckState() != 0) SetStepKeypadHidden(true);
  g_keypadShown = false;
  CStepRecWnd::SetStepKeySink(nullptr);
}

}  // namespace

void InstallRecordingServices() {
  static CRecordingServices services;
  CCantorelle4Doc::SetRecordingServices(&services);
  SetRecorderHooks({&OpenStepKeypad, &CloseStepKeypad, nullptr});
}

CStepRecWnd* GetStepKeypad() { return StepWindow().get(); }
void SetStepKeypadHidden(bool hidden) {
  if (IPropertiesOwner* settings = cant::GetAppProperties()) settings->SetBool(kSetShowStepKeypad, !hidden);
}

}  // namespace cant::midieditor
