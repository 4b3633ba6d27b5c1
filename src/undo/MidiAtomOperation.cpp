/*
 * Ties operations to a document's MIDI data and turns their id paths into objects, from the part
 * down to a single event. The depth limits how far the path is followed, and an id of 0 skips its
 * level or ends the walk.
 */
#include "undo/MidiAtomOperation.h"

void CMidiAtomOperation::SetContext(IUndoDocument* document) {
  m_midi = document ? document->GetUndoMidi() : nullptr;
}

bool CMidiAtomOperation::IsSameTarget(const CAtomOperation& other) const {
  // Merge kind 0 never matches, even against itself, so such operations stay separate steps.
  if (GetMergeKind() == 0 || GetMergeKind() != other.GetMergeKind()) return false;
  const auto* midi = dynamic_cast<const CMidiAtomOperation*>(&other);
  return midi && midi->m_ids == m_ids;
}

bool CMidiAtomOperation::ResolvePath(IMidiPathResolver* midi, const PathIds& ids,
                                     PathObjects& objects) const {
  if (!midi) return false;
  // Without a part id or with a negative depth there is nothing to find: this succeeds and leaves
  // the objects as passed in.
  if (ids[kPart] == 0 || m_depth < 0) return true;
  objects.fill(nullptr);
  void* part = midi->FindPartById(ids[kPart]);
  if (!part) return false;
  objects[kPart] = part;

  if (m_depth > 1 && ids[kTrack] != 0) {
    objects[kTrack] = midi->FindTrackById(part, ids[kTrack]);
    if (!objects[kTrack]) return false;
  }
  if (m_depth > 0 && ids[kSystem] != 0) {
    objects[kSystem] = midi->FindSystemById(part, ids[kSystem]);
    if (!objects[kSystem]) return false;
  }

  if (ids[kMeasure] == 0 || m_depth < 3) return true;
  // The system takes precedence over the track when both were found; with neither, the measure
  // stays null and the path fails.
  if (objects[kSystem])
    objects[kMeasure] = midi->FindMeasureInSystem(objects[kSystem], ids[kMeasure]);
  else if (objects[kTrack])
    objects[kMeasure] = midi->FindMeasureInTrack(objects[kTrack], ids[kMeasure]);
  if (!objects[kMeasure]) return false;

  if (m_depth < 4 || ids[kEvent] == 0) return true;
  objects[kEvent] = midi->FindEventById(objects[kMeasure], ids[kEvent]);
  return objects[kEvent] != nullptr;
}
