#pragma once
// The property dialogs the edit engine opens in Properties mode. The engine only chooses the
// dialog for the object clicked; filling the dialog, running it and applying its result (one
// undo step on OK, none on Cancel) are the dialogs' own, behind this interface.
#include <cstdint>
#include <functional>

class CArpeggioChunk;
class CBarlineChunk;
class CKeySignatureChunk;
class CMeasure;
class CScore;
class CScoreObject;
class CStaff;
class CStaffVoiceMap;
class CTimeSignatureChunk;
class CTrillChunkData;
class CTupletChunkData;
class CUndoTransaction;
class IPropertiesOwner;

namespace cant::view {

class IObjectPropertyDialogs {
 public:
  virtual ~IObjectPropertyDialogs() = default;
  // Each returns true when the dialog was confirmed and its result applied.
  // Hairpins, slurs, crescendo and decrescendo words, tempo changes, dynamic marks, tempo words.
  virtual bool EditStartEndValues(CScoreObject& mark, CScore& score, CUndoTransaction* undo) = 0;
  virtual bool EditTrill(CTrillChunkData& trill, CScore& score, CUndoTransaction* undo) = 0;
  virtual bool EditArpeggio(CArpeggioChunk& arpeggio, CScore& score, CUndoTransaction* undo) = 0;
  virtual bool EditKeySignature(CKeySignatureChunk& key, CUndoTransaction* undo) = 0;
  virtual bool EditTimeSignature(CTimeSignatureChunk& signature, CUndoTransaction* undo) = 0;
  virtual bool EditTuplet(CTupletChunkData& tuplet, CScore& score, CUndoTransaction* undo) = 0;
  // `hitFlags` are the flags of the barline's hit (0x4, 0x8: it opens or closes a line);
  // `split` comes back true when the line is to be split at the barline.
  virtual bool EditBarline(CBarlineChunk& barline, uint32_t hitFlags, const IPropertiesOwner* documentSettings,
                           CUndoTransaction* undo, bool& split) = 0;
  // A note (its stem) or a rest; the engine's automatic beaming and spacing follow a change
  // of duration.
  virtual bool EditNoteOrRest(CScoreObject& object, CScore& score, CUndoTransaction* undo, bool autoBeaming,
                              bool autoSpacing) = 0;
  // The staff properties dialog of a staff picked on a line. `lineMeasure` is the staff's first
  // bar on that line (null: not picked on a line); `tablature` opens the tablature page with
  // the type applied. On OK the result is applied in one step "Staff properties" while
  // `setBusy` (true, then false) keeps views from painting the score.
  struct StaffPick {
    const CMeasure* lineMeasure = nullptr;
    int32_t firstColumn = 0;
    int32_t lastColumn = -1;  // -1: to the part's end
    int32_t spacing = 0;      // the staff's distance on the line
    bool minimizeReformat = false;
  };
  enum StaffResult { kStaffCancelled = 0, kStaffApplied = 1, kStaffOpenSpacing = 2 };
  virtual StaffResult EditStaff(CStaff& staff, const StaffPick& pick, bool tablature, CUndoTransaction* undo,
                                const std::function<void(bool)>& setBusy) {
    return kStaffCancelled;
  }
  // The percussion map of a percussion staff; on OK a changed map is applied in one step
  // "Staff properties".
  virtual bool EditPercussionMap(CStaff& staff, CUndoTransaction* undo) { return false; }
  // The percussion map dialog of a percussion staff on its own: true on OK with a changed map,
  // which comes back in `map`; nothing is applied (the caller applies it to the part).
  virtual bool ChoosePercussionMap(CStaff& staff, CStaffVoiceMap& map) { return false; }
};

// The dialogs every edit engine uses (none until the program installs them). Kept here so
// that the library serving them needs no link to the view.
inline IObjectPropertyDialogs*& ObjectPropertyDialogsSlot() {
  static IObjectPropertyDialogs* dialogs = nullptr;
  return dialogs;
}
inline void SetObjectPropertyDialogs(IObjectPropertyDialogs* dialogs) { ObjectPropertyDialogsSlot() = dialogs; }
inline IObjectPropertyDialogs* GetObjectPropertyDialogs() { return ObjectPropertyDialogsSlot(); }

// The small value dialogs of the Properties click: "Tempo" on a metronome mark (its base
// note value and dots, and the beats per minute), "Multiple-measure Rest" on a bar column
// (the bar count) and "Repeats" on a barline (its endings, bit 0 ending 1 to bit 7 ending 8).
// Each returns true on OK with the values written; an empty one opens nothing.
struct PropertyValueDialogs {
  std::function<bool(int32_t& value, int32_t& dots, int32_t& rate)> tempoMark;
  std::function<bool(int32_t& count)> multiRest;
  std::function<bool(uint32_t& endings)> endings;
};
// The view's own dialogs for the bar count and the endings; the tempo dialog is installed by
// the program.
PropertyValueDialogs& GetPropertyValueDialogs();

}  // namespace cant::view
