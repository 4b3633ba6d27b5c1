/*
 * Builds the text by which each localiser exception describes itself: its class name, followed by
 * the index or rectangle where it carries one. The functions are virtual, so a handler that
 * catches a root class by reference still gets the text of the class that was thrown.
 */
#include "recog/stave/LocExceptions.h"

#include <cstdio>

namespace cant::recog {

namespace {
// Index 7 with the name CLocExc_BadNumStem gives "CLocExc_BadNumStem(7)". snprintf cuts a longer
// text at 95 characters instead of overrunning the buffer.
std::string WithIndex(const char* name, int index) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s(%d)", name, index);
  return buf;
}
}  // namespace

// The text of the root itself; a handler that catches by value slices the object and gets this one
// too.
std::string CLocExc::GetDescription() const { return "CLocExc - unknown"; }
std::string CLocExc_BadNum::GetDescription() const { return WithIndex("CLocExc_BadNum", index); }
std::string CLocExc_BadNumStem::GetDescription() const { return WithIndex("CLocExc_BadNumStem", index); }
std::string CLocExc_BadNumStave::GetDescription() const { return WithIndex("CLocExc_BadNumStave", index); }
std::string CLocExc_BadNumNote::GetDescription() const { return WithIndex("CLocExc_BadNumNote", index); }
std::string CLocExc_BadStaveParamsTrBufNum::GetDescription() const {
  return WithIndex("CLocExc_BadStaveParamsTrBufNum", index);
}
std::string CLocExc_NoEmptyStem::GetDescription() const { return "CLocExc_NoEmptyStem"; }
std::string CLocExc_BadStaveParams::GetDescription() const { return "CLocExc_BadStaveParams"; }
std::string CLocExc_BadStaveParamsTrBuf::GetDescription() const { return "CLocExc_BadStaveParamsTrBuf"; }
std::string CLocExc_BadStaveParamsCut::GetDescription() const { return "CLocExc_BadStaveParamsCut"; }
std::string CLocExc_NoStemsInBeam::GetDescription() const { return "CLocExc_NoStemsInBeam"; }
std::string CLocExc_NoMemory::GetDescription() const { return "CLocExc_NoMemory"; }
std::string CLocExc_NoEmptyNote::GetDescription() const { return "CLocExc_NoEmptyNote"; }
std::string CLocExc_NoTakenNote::GetDescription() const { return "CLocExc_NoTakenNote"; }
std::string CLocExc_NoEmptyNoteTry::GetDescription() const { return "CLocExc_NoEmptyNoteTry"; }
std::string CLocExc_NotRecognizedBeam::GetDescription() const { return "CLocExc_NotRecognizedBeam"; }
std::string CLocExc_BadRect::GetDescription() const {
  char buf[96];
  // Four 32-bit numbers of up to 11 characters make at most 64 characters, so the buffer suffices.
  std::snprintf(buf, sizeof buf, "CLocExc_BadRect(%d,%d,%d,%d)", left, top, right, bottom);
  return buf;
}

}  // namespace cant::recog
