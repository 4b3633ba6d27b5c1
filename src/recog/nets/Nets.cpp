/*
 * Defines the members of every net class from one macro, whose only inputs are the class name and
 * its catalog position. Labels and output counts come from the catalog row at that position, and
 * the row's name then selects the built-in weight table.
 */
#include "recog/nets/Nets.h"

#include "recog/nets/EngineContext.h"
#include "recog/nets/NetCatalog.h"
#include "recog/nets/NetTables.h"

namespace duzirir {

// Load runs in the derived constructor's body because virtual calls there already reach this
// class's overrides; in the base constructor they would still be pure. An exception from Load
// leaves the constructor, so no object results. GetLabel gives 0 outside the row's outputs: for
// DotNet, output 1 gives 171 and output 2 gives 0.
#define DUZIRIR_DEFINE_NET(Class, position)                                                   \
  Class::Class(bool load) {                                                                   \
    if (load) Load();                                                                         \
  }                                                                                           \
  Class::~Class() = default;                                                                  \
  int Class::GetOutputCount() const { return GetNetInfo(position).outputs; }                  \
  int Class::GetLabel(int output) const {                                                     \
    const NetInfo& info = GetNetInfo(position);                                               \
    return LabelFrom(info.labels, info.outputs, output);                                      \
  }                                                                                           \
  std::string Class::GetFileName() const { return GetEngineFolder() + GetNetInfo(position).name; } \
  int Class::GetWeightCount() const { return tables::Find(GetNetInfo(position).name).count; } \
  const float* Class::GetWeights() const { return tables::Find(GetNetInfo(position).name).data; }

// Each number must be the class's own catalog row. Two swapped numbers would still compile, but
// each net would then use the other's labels and weights.
DUZIRIR_DEFINE_NET(AllNet, 1)
DUZIRIR_DEFINE_NET(DotNet, 2)
DUZIRIR_DEFINE_NET(FlagNet, 3)
DUZIRIR_DEFINE_NET(MusicalSymbolsNet, 4)
DUZIRIR_DEFINE_NET(NoteheadsNet, 5)
DUZIRIR_DEFINE_NET(NetDigits, 6)
DUZIRIR_DEFINE_NET(TimeSignNumbersNet, 7)
DUZIRIR_DEFINE_NET(TrillNet, 8)
DUZIRIR_DEFINE_NET(RestsNet, 9)
DUZIRIR_DEFINE_NET(SemicircleTimeSignNet, 10)
DUZIRIR_DEFINE_NET(ShortTieNet, 11)
DUZIRIR_DEFINE_NET(SimileMarkNet, 12)
DUZIRIR_DEFINE_NET(SingleDigitsNet, 13)
DUZIRIR_DEFINE_NET(SolidNoteheadsNet, 14)
DUZIRIR_DEFINE_NET(StemMiddlesNet, 15)
DUZIRIR_DEFINE_NET(StemNotesLinesNet, 16)
DUZIRIR_DEFINE_NET(StemNotesSpacesNet, 17)
DUZIRIR_DEFINE_NET(PedalsNet, 18)
DUZIRIR_DEFINE_NET(WholeNotesOnLineNet, 19)
DUZIRIR_DEFINE_NET(WholeNotesOnSpaceNet, 20)
DUZIRIR_DEFINE_NET(WholeNotesNet, 21)

}  // namespace duzirir
