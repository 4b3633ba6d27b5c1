#pragma once
// "Create New Event": the kind of event the event list's New inserts and, for control
// changes and meta events, its controller or meta type.
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class CMidiTrack;
class QComboBox;
class QLabel;
class QListWidget;

struct CNewEventChoice {
  std::string name;
  int32_t value;
};

// The choices of the dialog without its window.
class CNewEventChoices {
 public:
  // Kinds allowed (event list filter bits), kind to preselect, whether the song has a
  // score partner and whether only tempo and time signature are offered among meta types.
  uint16_t allowed = 0x7FFF;
  int32_t kind = 0;
  int32_t subtype = 0;
  bool scored = false;
  bool restrictedMeta = false;

  // What New offers on a track with a list filter: a song with a score partner takes no
  // note-off or system-exclusive events, and its conductor track only tempo and time
  // signature.
  static CNewEventChoices ForTrack(const CMidiTrack* track, uint16_t filter);
  // The kinds in the order listed, each with its status byte.
  std::vector<CNewEventChoice> Kinds() const;
  // The subtypes of a kind (empty: the subtype list is disabled).
  std::vector<CNewEventChoice> Subtypes(int32_t kind) const;
};

class CNewEventDialog : public QDialog {
 public:
  CNewEventDialog(const CNewEventChoices& choices, QWidget* parent = nullptr);
  // After OK: the chosen status byte (0 without one) and subtype.
  const CNewEventChoices& GetChoices() const { return m_choices; }
  QListWidget* GetKindList() const { return m_kinds; }
  QListWidget* GetSubtypeList() const { return m_subtypes; }
  void accept() override;

 private:
  void FillSubtypes();

  CNewEventChoices m_choices;
  QListWidget* m_kinds = nullptr;
  QListWidget* m_subtypes = nullptr;
  QLabel* m_subtypeLabel = nullptr;
};

// Runs "Create New Event" for the event list's New on a track; false on Cancel.
bool ChooseNewEvent(QWidget* parent, CMidiTrack* track, uint16_t filter, int32_t& kind, int32_t& subtype);
