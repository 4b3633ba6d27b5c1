/*
 * Declares one LearnedNet subclass per net through a macro, with the member bodies in Nets.cpp.
 * The subclasses add no data; they only answer the base class's questions about outputs, labels,
 * file name and weights. A new net needs a declaration here, a definition there and a catalog row.
 */
#pragma once
// The 21 nets of the engine. Each differs from the others only in its constants.
#include "recog/nets/LearnedNet.h"

namespace duzirir {

// With the default load = false, construction leaves the net unloaded, and Load must be called
// before IsLoaded can be true. The constructor is explicit so that a bool never turns into a net
// silently.
#define DUZIRIR_DECLARE_NET(Class)                       \
  class Class : public LearnedNet {                      \
   public:                                               \
    explicit Class(bool load = false);                   \
    ~Class() override;                                   \
    int GetOutputCount() const override;                 \
    int GetLabel(int output) const override;             \
    std::string GetFileName() const override;            \
    int GetWeightCount() const override;                 \
    const float* GetWeights() const override;            \
  };

DUZIRIR_DECLARE_NET(AllNet)
DUZIRIR_DECLARE_NET(DotNet)
DUZIRIR_DECLARE_NET(FlagNet)
DUZIRIR_DECLARE_NET(MusicalSymbolsNet)
DUZIRIR_DECLARE_NET(NoteheadsNet)
DUZIRIR_DECLARE_NET(NetDigits)
DUZIRIR_DECLARE_NET(TimeSignNumbersNet)
DUZIRIR_DECLARE_NET(TrillNet)
DUZIRIR_DECLARE_NET(RestsNet)
DUZIRIR_DECLARE_NET(SemicircleTimeSignNet)
DUZIRIR_DECLARE_NET(ShortTieNet)
DUZIRIR_DECLARE_NET(SimileMarkNet)
DUZIRIR_DECLARE_NET(SingleDigitsNet)
DUZIRIR_DECLARE_NET(SolidNoteheadsNet)
DUZIRIR_DECLARE_NET(StemMiddlesNet)
DUZIRIR_DECLARE_NET(StemNotesLinesNet)
DUZIRIR_DECLARE_NET(StemNotesSpacesNet)
DUZIRIR_DECLARE_NET(PedalsNet)
DUZIRIR_DECLARE_NET(WholeNotesOnLineNet)
DUZIRIR_DECLARE_NET(WholeNotesOnSpaceNet)
DUZIRIR_DECLARE_NET(WholeNotesNet)

#undef DUZIRIR_DECLARE_NET

}  // namespace duzirir
