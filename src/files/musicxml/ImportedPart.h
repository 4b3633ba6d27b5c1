#pragma once
// The part that an import of another program's file fills: made with one staff and one bar
// column, then grown column by column.
#include <cstdint>
#include <vector>

class CScore;
class CPart;
class CSystem;
class CMeasure;
class CMeasureChunk;
class CLongChunkData;
class CSlurChunkData;
class CUndoTransaction;
class CLongChunkEnd;
class CStaff;
class CVerticalEventChunk;

// A new part of the score with one staff, one bar column and its two barlines; the first
// page-mode value of its templates becomes `pageMode`.
CPart* CreateImportedPart(CScore& score, uint16_t pageMode);
// A bar column appended at the end of the part, with a measure on every staff row.
CSystem* AppendImportedColumn(CScore& score, CPart& part);
// Once everything is in: every staff's clef and key-signature chains are rebuilt and the
// bars numbered.
void FinishImportedPart(CPart& part);

// The chunk joins the measure at the position (hidden when asked); it is deleted when the
// measure refuses it. Answers the chunk, or null.
CMeasureChunk* AddImportedChunk(CMeasure& measure, CMeasureChunk* chunk, int32_t position, bool hidden);
// A spanning mark of the tag and kind on the first measure's staff, anchored in the two
// measures at their positions (the end never before the start in one bar); null when it
// could not be made.
CLongChunkData* AddImportedMark(CScore& score, uint32_t tag, int32_t kind, CMeasure& from, int32_t fromPosition,
                                CMeasure& to, int32_t toPosition);
// The slur's ends go one staff space below the lowest extent (or above the highest) of the
// events of its first and last covered stems, its arc bending that way; a slur covering no
// stem is left as it is. Run again after the layout so the ends follow the laid-out notes.
void PlaceImportedSlur(CUndoTransaction* transaction, CSlurChunkData& slur, bool below);

// Gives the staff's line marks that came without a height one of their own: trills, ottavas
// alta and tempo changes above the staff, crescendo words and ottavas bassa below, each clear
// of the notes it runs over and of the marks placed before it on its side that it overlaps.
void PlaceImportedLineMarks(CStaff& staff);

// Chord symbols, texts, tempo marks and dynamics that stand above the staff at one place would
// be drawn over each other, and over an ending's bracket or a bar number at the bar's start:
// each is raised clear of what stands there before it (by the height of that ink and a gap),
// the chord symbols first, then the others in their order in the bar. Dynamics and texts under
// the staff go down clear of the bar's notes and stems, and of each other. Wants the bars laid
// out (the marks' extents follow the bar's width).
void StackImportedMarks(CStaff& staff);

// The anchors of the part's spanning marks, as they stand among the events before a layout
// re-spaces the bars. A layout moves the events but leaves these anchors where they are, so
// an import that lays out what it built puts them back beside their events afterwards: an
// anchor set just before an event (a start) or just after one (an end) keeps that distance
// to it, any other anchor keeps its share of the space between its two neighbouring events.
class CImportedAnchorPlaces {
 public:
  void Take(CPart& part);
  void Restore(CUndoTransaction* transaction) const;

 private:
  struct Neighbour {
    const CVerticalEventChunk* event = nullptr;  // null: the bar's edge
    int32_t position = 0;
  };
  struct Place {
    CLongChunkEnd* anchor = nullptr;
    int32_t position = 0;
    Neighbour before;
    Neighbour after;
  };
  std::vector<Place> m_places;
};
