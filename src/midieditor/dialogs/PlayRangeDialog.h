#pragma once
// "Set Playback Range": from and to measure, loop, and the buttons that apply or reset them.
#include <QDialog>
#include <functional>

#include "midieditor/dialogs/PlayRange.h"

class CMidi;
class QCheckBox;
class QSpinBox;

class CMidiPlayRangeDialog : public QDialog {
 public:
  CMidiPlayRangeDialog(CMidi* song, bool looping, QWidget* parent = nullptr);
  // Re-targets the dialog to another song (null closes it).
  void SetMidi(CMidi* song, bool looping);
  // Reads the boxes and stores the range; false with the range message shown.
  bool ApplyRange();
  QSpinBox* GetFromBox() const { return m_from; }
  QSpinBox* GetToBox() const { return m_to; }
  const cant::midiedit::CPlayRange& GetRange() const { return m_range; }
  // The document's rewind, play and loop setting (set by the document).
  std::function<void()> rewind;
  std::function<void()> play;
  std::function<void(bool)> storeLoop;

 private:
  CMidi* m_song = nullptr;
  cant::midiedit::CPlayRange m_range;
  QSpinBox* m_from = nullptr;
  QSpinBox* m_to = nullptr;
  QCheckBox* m_loop = nullptr;
};
