#pragma once
// Where the rests of a bar of several voices stand.
class CMeasure;
class CUndoTransaction;

namespace score_tree {

// In a bar of two or more voices the rests still on the middle line move off it, out of the
// other voices' way: those of the first and third voice slots up, those of the second and
// fourth down, two spaces, and further when a head of another voice in the rest's event
// reaches there (the rest then stands a step clear of it). A rest placed anywhere else stays;
// a bar of one voice is left alone. True when a rest moved.
bool PlaceRestsOfVoicesUndoable(CMeasure& measure, CUndoTransaction* transaction);

}  // namespace score_tree
