#pragma once
// "Velocity and Duration": scales the velocities and lengths of the marked notes by two
// percentages, as one undo step.
#include <QDialog>
#include <cstdint>
#include <string>

class CMidiNote;
class CMidiTrack;
class CUndoTransaction;
class QLineEdit;
class QSlider;

namespace cant::midiedit {

// A velocity times a factor, rounded, within 0..127.
int32_t ScaledVelocity(int32_t velocity, double factor);
// A length times a factor, rounded, at least one tick.
int32_t ScaledDuration(int32_t ticks, double factor);
// Scales one note (its whole tie chain's length); factors of 1 leave that value alone.
bool ScaleNote(CUndoTransaction* transaction, CMidiNote* note, double velocityFactor, double durationFactor);
// Scales the marked notes of a track, each tie chain once through its first note.
bool ScaleTrackMarkedNotes(CUndoTransaction* transaction, CMidiTrack* track, double velocityFactor,
                           double durationFactor);
// The dialog's result applied to a track: "Change velocities/durations" unless both are 100.
bool ApplyVelocityDuration(CMidiTrack* track, uint32_t velocityPercent, uint32_t durationPercent);

// A percentage field while the user types: digits only with one other than 0 (empty passes).
bool IsPercentTextAcceptable(const std::string& text);
// A percentage field left: the value of its leading digits, at least 1; false without any.
bool ReadPercentText(const std::string& text, uint32_t& percent);
// A repetitions field: digits with one other than 0, the value kept within 1..100.
bool ReadRepetitionsText(const std::string& text, uint32_t& repetitions);

}  // namespace cant::midiedit

class CMidiVelocityDurationDialog : public QDialog {
 public:
  explicit CMidiVelocityDurationDialog(QWidget* parent = nullptr);
  uint32_t GetVelocityPercent() const { return m_velocity; }
  uint32_t GetDurationPercent() const { return m_duration; }
  QLineEdit* GetVelocityEdit() const { return m_velocityEdit; }
  QLineEdit* GetDurationEdit() const { return m_durationEdit; }

 private:
  void Bind(QLineEdit* edit, QSlider* bar, uint32_t* value);

  uint32_t m_velocity = 100;
  uint32_t m_duration = 100;
  QLineEdit* m_velocityEdit = nullptr;
  QLineEdit* m_durationEdit = nullptr;
};
