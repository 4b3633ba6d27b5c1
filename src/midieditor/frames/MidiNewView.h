#pragma once
// "MIDI Views": the kind of a new MIDI view and the track (or, for the overview, the part)
// it shows.
#include <QDialog>

class QComboBox;
class QListWidget;
class CCantorelle4Doc;
class CMidiTrack;

namespace cant::midieditor {

class CMidiNewView : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kIdKind = 20889;
  static constexpr int kIdList = 20890;

  CMidiNewView(CCantorelle4Doc& doc, int presetKind, QWidget* parent = nullptr);

  int GetKind() const { return m_kind; }
  // The chosen list entry's track (for the overview the part's track 0); null when none.
  CMidiTrack* GetChosenItem() const { return m_item; }
  QComboBox* GetKindCombo() const { return m_kinds; }
  QListWidget* GetList() const { return m_list; }

  // Reads the kind and the list's selection; refills the list for the kind.
  void OnKindChange();
  void accept() override;

 private:
  void ReadSelection();
  void FillTracks();
  void FillParts();

  CCantorelle4Doc& m_doc;
  QComboBox* m_kinds = nullptr;
  QListWidget* m_list = nullptr;
  int m_kind = 0;
  CMidiTrack* m_item = nullptr;
  // The track chosen in the list before the kind changed; null at the start.
  CMidiTrack* m_chosen = nullptr;
};

}  // namespace cant::midieditor
