#pragma once
// The edit engine's property dialogs (view/commands/PropertyDialogs.h) served by the dialogs
// of this folder: each filled from its object, run, and on OK applied by its own class.
#include <QWidget>
#include <functional>

#include "base/PropertiesOwner.h"
#include "tools/properties/DrumSet.h"
#include "tools/properties/DynaChunkPropDlg.h"
#include "tools/properties/ObjectPropertyDialogs.h"
#include "tools/properties/StaffPropDlg.h"
#include "tools/properties/StemPropDlg.h"
#include "view/commands/PropertyDialogs.h"

namespace properties {

// How each dialog is shown: the Qt dialogs by default; tests answer in their place.
struct DialogRunners {
  std::function<bool(CDynaChunkPropDlg&)> startEnd;
  std::function<bool(CTrillPropDlg&)> trill;
  std::function<bool(CArpeggioPropDlg&)> arpeggio;
  std::function<bool(CKeySignaturePropertiesDlg&)> keySignature;
  std::function<bool(CTimeSignaturePropertiesDlg&)> timeSignature;
  std::function<bool(CTupletPropertiesDlg&)> tuplet;
  std::function<bool(CBarlinePropertiesDlg&)> barline;
  std::function<bool(CStemPropDlg&)> stem;
  // The staff dialog's result: QDialog's Accepted, Rejected or CStaffPropDlg::kOpenSpacing.
  std::function<int(CStaffPropDlg&)> staff;
  std::function<bool(CDrumSetDlg&)> drumSet;
};
// The Qt dialogs over the active window.
DialogRunners WindowRunners();

class CObjectPropertyDialogs : public cant::view::IObjectPropertyDialogs {
 public:
  // `settings`: where the dialogs read their defaults from and store them (null: the
  // program's settings of the moment).
  CObjectPropertyDialogs(DialogRunners runners, IPropertiesOwner* settings)
      : m_run(std::move(runners)), m_settings(settings) {}

  bool EditStartEndValues(CScoreObject& mark, CScore& score, CUndoTransaction* undo) override;
  bool EditTrill(CTrillChunkData& trill, CScore& score, CUndoTransaction* undo) override;
  bool EditArpeggio(CArpeggioChunk& arpeggio, CScore& score, CUndoTransaction* undo) override;
  bool EditKeySignature(CKeySignatureChunk& key, CUndoTransaction* undo) override;
  bool EditTimeSignature(CTimeSignatureChunk& signature, CUndoTransaction* undo) override;
  bool EditTuplet(CTupletChunkData& tuplet, CScore& score, CUndoTransaction* undo) override;
  bool EditBarline(CBarlineChunk& barline, uint32_t hitFlags, const IPropertiesOwner* documentSettings,
                   CUndoTransaction* undo, bool& split) override;
  bool EditNoteOrRest(CScoreObject& object, CScore& score, CUndoTransaction* undo, bool autoBeaming,
                      bool autoSpacing) override;
  StaffResult EditStaff(CStaff& staff, const StaffPick& pick, bool tablature, CUndoTransaction* undo,
                        const std::function<void(bool)>& setBusy) override;
  bool EditPercussionMap(CStaff& staff, CUndoTransaction* undo) override;
  bool ChoosePercussionMap(CStaff& staff, CStaffVoiceMap& map) override;

 private:
  IPropertiesOwner* Settings() const { return m_settings ? m_settings : cant::GetAppProperties(); }
  DialogRunners m_run;
  IPropertiesOwner* m_settings;
};

}  // namespace properties

// Makes the Qt dialogs, with the program's settings, the edit engine's property dialogs, and
// the tempo dialog of tempo marks and of the score's default tempo.
void InstallObjectPropertyDialogs();
