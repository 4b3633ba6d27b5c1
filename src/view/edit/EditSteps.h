/*
 * Gives the undo steps fixed numbers, so that code opening a step can name it by a constant. The
 * values are neither consecutive nor sorted, so a new one cannot be derived from its neighbours.
 * As namespace-scope constexpr values they have internal linkage, and several source files can
 * include them without clashing definitions. ExpressionEdit.cpp keeps two more step ids, 44189 and
 * 44190, to itself.
 */
#pragma once
// The names (string ids) of the edit engine's undo steps.
#include <cstdint>

namespace edit_steps {
constexpr uint32_t kAddNotehead = 44007;
constexpr uint32_t kDeleteNotehead = 44008;
constexpr uint32_t kInsertNote = 44009;
constexpr uint32_t kInsertNoteInEvent = 44010;
constexpr uint32_t kDeleteNote = 44011;
constexpr uint32_t kInsertRestAt = 44013;
constexpr uint32_t kInsertRest = 44014;
constexpr uint32_t kDeleteRest = 44015;
constexpr uint32_t kInsertAccidental = 44046;
constexpr uint32_t kChangeDots = 44085;
constexpr uint32_t kInsertTuplet = 44081;
constexpr uint32_t kEditShape = 44090;
constexpr uint32_t kFlipStems = 44092;
constexpr uint32_t kInsertText = 44125;
constexpr uint32_t kSetLyric = 44129;
constexpr uint32_t kChangeVelocity = 44130;
constexpr uint32_t kChangeNote = 44158;
constexpr uint32_t kChangeRest = 44159;
constexpr uint32_t kChangeArticulation = 44041;
constexpr uint32_t kDeleteArticulation = 44042;
constexpr uint32_t kDeleteBarline = 44049;
constexpr uint32_t kChangeTimeSignature = 44068;
constexpr uint32_t kChangeKeySignature = 44069;
constexpr uint32_t kBeamNotes = 44016;
constexpr uint32_t kSplitVoices = 44099;
constexpr uint32_t kSwapStems = 44155;
constexpr uint32_t kHalfBeamDirection = 44197;
constexpr uint32_t kDeleteSelectedArticulations = 44199;
// Lies outside the 44000 range that most of these ids share, as does kEditTempo.
constexpr uint32_t kAskDeleteLineBarline = 54055;
// From here to kInsertTrill the ids go up in twos within each run, 44054 to 44064 and 44072 to
// 44076; the odd numbers between them are not declared here.
constexpr uint32_t kInsertLegato = 44054;
constexpr uint32_t kInsertRitenuto = 44056;
constexpr uint32_t kInsertAccelerando = 44058;
constexpr uint32_t kInsertDecelerando = 44060;
constexpr uint32_t kInsertCrescendo = 44062;
constexpr uint32_t kInsertDecrescendo = 44064;
constexpr uint32_t kInsertOttavaAlta = 44072;
constexpr uint32_t kInsertOttavaBassa = 44074;
constexpr uint32_t kInsertTrill = 44076;
constexpr uint32_t kInsertArpeggio = 44118;
constexpr uint32_t kInsertPedal = 44131;
constexpr uint32_t kInsertBarline = 44012;
constexpr uint32_t kChangeBarline = 44117;
constexpr uint32_t kInsertAltRepeat = 44122;
constexpr uint32_t kRemoveAltRepeat = 44123;
constexpr uint32_t kInsertJump = 44083;
constexpr uint32_t kDeleteRepeatLast = 44087;
constexpr uint32_t kDeleteMultiRest = 44089;
constexpr uint32_t kInsertFermata = 44162;
// Here the delete id is one below the insert id, while the tremolo pair below runs the other way,
// so neither can be computed from the other by a fixed offset.
constexpr uint32_t kDeleteFermata = 44161;
constexpr uint32_t kInsertTremolo = 44192;
constexpr uint32_t kDeleteTremolo = 44193;
constexpr uint32_t kEditTempo = 63503;
constexpr uint32_t kAlignVertically = 44136;
}  // namespace edit_steps
