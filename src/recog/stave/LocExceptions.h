#pragma once
// Exceptions of the stave localiser. Two unrelated roots:
//  - CLocExc: a broken item (a full table, a rejected candidate). The passes that walk many
//    items catch it per item and lose only that item.
//  - CLocExc_BadNum: an index the calling code computed wrongly. No pass catches it.
// The classes are small plain structures, thrown by value; each can describe itself.
#include <string>

namespace cant::recog {

struct CLocExc {
  virtual std::string GetDescription() const;
};

struct CLocExc_BadNum {
  int index = 0;
  CLocExc_BadNum() = default;
  explicit CLocExc_BadNum(int i) : index(i) {}
  virtual std::string GetDescription() const;
};

#define CANT_LOC_BADNUM(Name)                                  \
  struct Name : CLocExc_BadNum {                               \
    Name() = default;                                          \
    explicit Name(int i) : CLocExc_BadNum(i) {}                \
    std::string GetDescription() const override;               \
  };
CANT_LOC_BADNUM(CLocExc_BadNumStem)
CANT_LOC_BADNUM(CLocExc_BadNumStave)
CANT_LOC_BADNUM(CLocExc_BadNumNote)
CANT_LOC_BADNUM(CLocExc_BadStaveParamsTrBufNum)
#undef CANT_LOC_BADNUM

#define CANT_LOC_EXC(Name)                       \
  struct Name : CLocExc {                        \
    std::string GetDescription() const override; \
  };
CANT_LOC_EXC(CLocExc_NoEmptyStem)
CANT_LOC_EXC(CLocExc_BadStaveParams)
CANT_LOC_EXC(CLocExc_BadStaveParamsTrBuf)
CANT_LOC_EXC(CLocExc_BadStaveParamsCut)
CANT_LOC_EXC(CLocExc_NoStemsInBeam)
CANT_LOC_EXC(CLocExc_NoMemory)
CANT_LOC_EXC(CLocExc_NoEmptyNote)
CANT_LOC_EXC(CLocExc_NoTakenNote)
CANT_LOC_EXC(CLocExc_NoEmptyNoteTry)
CANT_LOC_EXC(CLocExc_NotRecognizedBeam)
#undef CANT_LOC_EXC

// An empty stem rectangle met by the stem evaluation; carries the rectangle.
struct CLocExc_BadRect : CLocExc {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  CLocExc_BadRect() = default;
  CLocExc_BadRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  std::string GetDescription() const override;
};

}  // namespace cant::recog
