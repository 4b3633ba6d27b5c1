#pragma once
// Where the rests of a bar of several voices stand.
class CMeasure;
class CUndoTransaction;

namespace score_tree {

// In a bar of two or more voices the rests still on the middle line move off it, out of the
// other voices' way: those of the first and third voice slots two spaces up, those of the
// second and fourth two spaces down. A rest placed anywhere else stays; a bar of one voice is
// left alone. True when a rest moved.
bool PlaceRestsOfVoicesUndoable(CMeasure& measure, CUndoTransaction* transaction);

}  // namespace score_tree
