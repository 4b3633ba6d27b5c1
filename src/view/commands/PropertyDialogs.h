#pragma once
// The edit engine's property dialogs in Properties mode: what each dialog is filled with
// (the object's values, the saved defaults of the program settings, the factory values),
// and what its OK writes (settings, the object or every object of its kind, one undo step).
// The dialogs' windows and the score objects' setters are reached through the interfaces
// below: the dialogs fill IRangePropertiesDialog, the score objects IRangePropertyTarget.
#include <cstdint>
#include <string>

class CUndoTransaction;
class CScoreEditEngine;
class CKeySignatureChunk;

namespace cant::view {

// The range-property dialog's values: filled before it runs, read after OK.
struct RangeDialogValues {
  uint32_t captionId = 0;
  uint32_t questionId = 0;
  uint32_t labelIds[2] = {0, 0};
  bool twoValues = true;
  int32_t start = 0, end = 0;
  int32_t sliderMin = 0, sliderMax = 127;
  int32_t defaultStart = 0, defaultEnd = 0;
  int32_t factoryStart = 0, factoryEnd = 0;
  bool hasText = false;
  std::string text;  // the object's replacement text
  bool hasSecondFlag = false;
  // Results (apply to all starts as the kind prescribes).
  bool applyToAll = false;
  bool saveAsDefault = false;
  bool restoreFactory = false;
  bool secondFlag = false;
  bool defaultTempo = false;  // tempo words: the score's default tempo is kept
};

class IRangePropertiesDialog {
 public:
  virtual ~IRangePropertiesDialog() = default;
  // Modal; true for OK. "Reset Defaults" sets restoreFactory and puts the factory values
  // into the defaults; "Back to default" puts the defaults into the values.
  virtual bool Run(RangeDialogValues& values) = 0;
};

// One object of a range-property kind and its kind's score-wide setter.
class IRangePropertyTarget {
 public:
  virtual ~IRangePropertyTarget() = default;
  virtual int32_t GetKind() const = 0;
  virtual int32_t GetStart() const = 0;
  virtual int32_t GetEnd() const = 0;
  virtual std::string GetText() const { return {}; }
  virtual bool GetSecondFlag() const { return false; }
  virtual void SetText(CUndoTransaction* undo, const std::string& text) {}
  // This object's values; or every object of the kind in the score.
  virtual void SetValues(CUndoTransaction* undo, int32_t start, int32_t end, bool secondFlag) = 0;
  virtual void SetValuesOnAll(CUndoTransaction* undo, int32_t start, int32_t end, bool secondFlag) = 0;
};

// The kinds of the range dialogs.
enum class RangeKind { kHairpin, kSlur, kTextCrescendo, kTempoChange, kDynamicMark, kTempoWord };

// Undo steps of the range dialogs and of the others.
constexpr uint32_t kStepDynamicsProperties = 44104;
constexpr uint32_t kStepSlurProperties = 44105;
constexpr uint32_t kStepTempoChangeProperties = 44108;
constexpr uint32_t kStepDynamicMarkProperties = 44109;
constexpr uint32_t kStepTempoProperties = 44111;
constexpr uint32_t kStepProperties = 44164;

// The dialog's values for the object: captions, slider, defaults from the settings, factory
// values, the object's own values. `scoreTempo` is what a tempo word without a tempo shows.
RangeDialogValues FillRangeDialog(RangeKind kind, const IRangePropertyTarget& target, int32_t scoreTempo = 120);
// After OK: the settings the choices ask for are written.
void StoreRangeDefaults(RangeKind kind, int32_t objectKind, const RangeDialogValues& values);
uint32_t RangeStep(RangeKind kind);
// The whole dialog: filled, run, and on OK one step that sets the text and the values on
// the object or every object of its kind. False on Cancel (nothing changed).
bool RunRangeProperties(RangeKind kind, IRangePropertyTarget& target, IRangePropertiesDialog& dialog,
                        CUndoTransaction* undo, int32_t scoreTempo = 120);

// Factory velocity of a dynamic mark of the kind, factory tempo of a tempo word (0: none).
int32_t FactoryDynamicVelocity(int32_t kind);
int32_t FactoryTempoWordTempo(int32_t kind);

// ---- Key signature, tuplet and barline dialogs ---------------------------------------------
// "7b" .. "-" .. "7#": n flats at 7 - n, n sharps at 7 + n. Accidental codes: flat 0x20,
// sharp 0x80.
constexpr int32_t kFlatCode = 0x20;
constexpr int32_t kSharpCode = 0x80;
int32_t KeySignatureIndex(int32_t count, int32_t code);
void KeySignatureFromIndex(int32_t index, int32_t& count, int32_t& code);
class IKeySignatureDialog {
 public:
  virtual ~IKeySignatureDialog() = default;
  // Modal; true for OK. `hideEndOfStaff`: "Don't show key change at the end of staff.".
  virtual bool Run(int32_t& index, bool& hideEndOfStaff) = 0;
};
// The signature's dialog; OK changes it in one step "Properties".
bool RunKeySignatureProperties(CKeySignatureChunk& key, IKeySignatureDialog& dialog, CUndoTransaction* undo);

// The tuplet's numbers raised to at least 1 and its text ("%i" of the first with the value
// number hidden, else "%i:%i").
struct TupletValues {
  int32_t division = 1, value = 1;
  std::string text;
};
TupletValues NormalizeTuplet(int32_t division, int32_t value, bool hideValueNumber);
// "Value Number" under Hide is ticked for a text without ":".
bool TupletHidesValueNumber(const std::string& text);

// Which of the barline dialog's choices are offered.
struct BarlineDialogState {
  bool repeatEnabled = false;
  bool splitEnabled = false;
  bool playbackEnabled = false;
};
BarlineDialogState BarlineDialogFor(int32_t barlineKind, int32_t hitFlags, int32_t playAsWritten);

}  // namespace cant::view
