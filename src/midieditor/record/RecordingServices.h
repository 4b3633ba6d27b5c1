#pragma once
// Recording from the score and MIDI documents: the armed per-track views name the tracks and
// their voices or channels, the song's recorder records into them, and on the stop what was
// recorded is quantised to the song's grid and, for a staff's track, written back into the
// staff.
#include "view/Cantorelle4Doc.h"

class CStepRecWnd;

namespace cant::midieditor {

class CRecordingServices : public CCantorelle4Doc::IRecordingServices {
 public:
  CMidiTrack* GetViewTrack(CView* view) const override;
  int32_t GetViewRecordValue(CView* view) const override;
  int32_t GetViewGrid(CView* view) const override;
  void StartRecording(CMidi& song, const std::vector<CMidiTrack*>& tracks, const std::vector<int32_t>& listValues,
                      const std::vector<int32_t>& trackValues, int32_t mode) override;
  std::vector<CMidiTrack*> GetRecordedTracks(CMidi& song) const override;
  void InitQuantizer(int32_t minimumLength, int32_t gridKind) override;
  void QuantizeTrack(CMidiTrack* track, int32_t grid) override;
  void ApplyTrackToScore(CMidiTrack* track, CUndoTransaction* transaction) override;

 private:
  int32_t m_minimumLength = 0;
  int32_t m_gridKind = 2;
};

// Hands the document the services above, and the recorder the step-time keypad: made when a
// step recording starts (shown unless the user chose not to see it again), its keys and clicks
// going to the recorder, and destroyed when the recording ends.
void InstallRecordingServices();
// The keypad of the running step recording (null when none runs).
CStepRecWnd* GetStepKeypad();
// Whether the keypad stays hidden (its "Do not display" check, as last closed); a setting of
// the program, kept from one session to the next.
void SetStepKeypadHidden(bool hidden);

}  // namespace cant::midieditor
