/*
 * Keeps one track's events as a flat list and ties three things together by row index: the events,
 * a parallel vector of selection flags and the marks stored in the MIDI model. RefillList walks
 * the measures, filters the events and rebuilds rows and flags; OnSelectionChanged carries the
 * user's selection into the marks and opens or closes the edit. An edit holds parameter objects by
 * column, created in BeginEdit and written to the event through ApplyEventParams when EndEdit is
 * told to apply. Changing the track, mode or filter leaves the rows as they were, so RefillList
 * has to follow.
 */
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midieditor/TimeModes.h"

#include <algorithm>

#include "midi/events/MidiEventOperations.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiParams.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"

CMidiEventListBox::CMidiEventListBox() = default;

CMidiEventListBox::~CMidiEventListBox() { DropEdit(); }

// Below 0xF0 the low four bits are the channel and are cut off, so 0x93 is looked up as 0x90. From
// 0xF0 up they tell the system kinds apart and stay.
uint16_t CMidiEventListBox::FilterBitOf(int32_t status) {
  const int32_t kind = status >= 0xF0 ? (status & 0xFF) : (status & 0xF0);
  switch (kind) {
    case kMidiNoteOn: return kFilterNoteOn;
    case kMidiNoteOff: return kFilterNoteOff;
    case kMidiControlChange: return kFilterControl;
    case kMidiMeta: return kFilterMeta;
    case kMidiSysEx:
    case kMidiSysCommon: return kFilterSysEx;
    case kMidiProgramChange: return kFilterProgram;
    case kMidiKeyPressure: return kFilterKeyPressure;
    case kMidiChannelPressure: return kFilterChannelPressure;
    case kMidiPitchBend: return kFilterPitchBend;
    default: return kFilterOther;
  }
}

bool CMidiEventListBox::PassesTypeFilter(const CMidiTrackEvent* event, uint16_t filter) {
  return event && (FilterBitOf(event->GetStatus()) & filter) != 0;
}

// The old track's events stay in m_rows until RefillList runs, so a refill has to follow before
// the rows are used again.
void CMidiEventListBox::SetTrack(CMidiTrack* track) {
  EndEdit(false);
  m_track = track;
}

void CMidiEventListBox::RefillList() {
  const int32_t top = m_top;
  m_rows.clear();
  m_selected.clear();
  bool editedListed = false;
  if (m_track) {
    for (CMidiMeasure* measure = m_track->GetFirstMeasure(); measure; measure = m_track->GetNextMeasure(measure)) {
      for (CMidiTrackEvent* event : measure->GetEvents()) {
        if (!event->CanEdit(m_mode == 1)) continue;
        // A tie chain is listed once, by its first note; the continuations are skipped.
        if (auto* note = dynamic_cast<CMidiNote*>(event); note && note->GetTiePrevious()) continue;
        if (!PassesTypeFilter(event, m_filter)) continue;
        // The edited event is found again by its address; if no new row holds it, the edit is
        // dropped below unapplied.
        if (event == m_edited) editedListed = true;
        m_rows.push_back(event);
      }
    }
  }
  // The flags must match the rows in number before SyncSelectionFromMarks writes them by index.
  m_selected.assign(m_rows.size(), 0);
  if (m_edited) {
    if (!editedListed) {
      DropEdit();
    } else if (m_editMode != m_mode) {
      // EndEdit clears m_edited, so the event is kept aside to look up its new row. BeginEdit
      // refuses outside mode 1, so leaving that mode closes the edit.
      CMidiTrackEvent* event = m_edited;
      EndEdit(false);
      BeginEdit(FindRow(event, 0));
    }
  }
  // A caret or anchor past the new end becomes -1, meaning no row. Inside the list it keeps its
  // number, even if another event now stands there.
  if (m_caret >= GetRowCount()) m_caret = -1;
  if (m_anchor >= GetRowCount()) m_anchor = -1;
  SyncSelectionFromMarks();
  m_top = top >= 0 && top < GetRowCount() ? top : 0;
}

CMidiTrackEvent* CMidiEventListBox::GetRowEvent(int32_t row) const {
  return row >= 0 && row < GetRowCount() ? m_rows[static_cast<size_t>(row)] : nullptr;
}

int32_t CMidiEventListBox::FindRow(const CMidiTrackEvent* event, int32_t start) const {
  // Outwards from the start row: forward from it, backward from the row before it.
  const int32_t n = GetRowCount();
  if (!event || n == 0) return -1;
  start = std::clamp(start, 0, n - 1);
  // With 8 rows and start 5 the order is 5, 4, 6, 3, 7, 2, 1, 0. The loop goes on until both
  // directions have run out.
  for (int32_t forward = start, backward = start - 1; forward < n || backward >= 0; ++forward, --backward) {
    if (forward < n && m_rows[static_cast<size_t>(forward)] == event) return forward;
    if (backward >= 0 && m_rows[static_cast<size_t>(backward)] == event) return backward;
  }
  return -1;
}

std::string CMidiEventListBox::GetCellText(int32_t row, int32_t column) const {
  const CMidiTrackEvent* event = GetRowEvent(row);
  if (!event || column < 0 || column >= kColumnCount) return {};
  return event->FormatParam(column, ValueSetOfTimeMode(m_mode));
}

bool CMidiEventListBox::IsSelected(int32_t row) const {
  return row >= 0 && row < GetRowCount() && m_selected[static_cast<size_t>(row)] != 0;
}

void CMidiEventListBox::SetSelected(int32_t row, bool on) {
  if (row >= 0 && row < GetRowCount()) m_selected[static_cast<size_t>(row)] = on ? 1 : 0;
}

void CMidiEventListBox::ClearSelection() { std::fill(m_selected.begin(), m_selected.end(), 0); }

std::vector<int32_t> CMidiEventListBox::GetSelectedRows() const {
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < GetRowCount(); ++i)
    if (m_selected[static_cast<size_t>(i)]) rows.push_back(i);
  return rows;
}

int32_t CMidiEventListBox::GetSelectedCount() const {
  return static_cast<int32_t>(std::count(m_selected.begin(), m_selected.end(), 1));
}

// A note leads to the end of the last note in its tie chain, and an end leads back to the first
// note, since that is the note RefillList lists. Ends not owned by a note have no partner.
CMidiTrackEvent* CMidiEventListBox::PartnerOf(CMidiTrackEvent* event) const {
  if (auto* note = dynamic_cast<CMidiNote*>(event)) return note->GetLastTiedEnd();
  if (auto* end = dynamic_cast<CMidiDurationEndEvent*>(event))
    if (auto* note = dynamic_cast<CMidiNote*>(end->GetOwner())) return note->GetFirstTied();
  return nullptr;
}

void CMidiEventListBox::OnSelectionChanged() {
  CMidiTrackEvent* caretEvent = GetRowEvent(m_caret);
  const bool caretSelected = IsSelected(m_caret);
  const uint16_t bothEnds = kFilterNoteOn | kFilterNoteOff;
  // The default filter 0x7FFD lacks the Note Off bit, so rows are paired only once that kind is
  // switched on too.
  if (GetSelectedCount() > 0 && (m_filter & bothEnds) == bothEnds) {
    // GetSelectedRows returns a copy, so the flags changed in the loop do not disturb the
    // iteration.
    for (int32_t row : GetSelectedRows()) {
      CMidiTrackEvent* event = GetRowEvent(row);
      CMidiTrackEvent* partner = PartnerOf(event);
      const int32_t partnerRow = FindRow(partner, 0);
      if (partnerRow < 0) continue;
      // The caret row decides for its pair: if the user has just deselected a note while its end
      // is still selected, both go off. For other pairs one selected row is enough to select both.
      if (caretEvent && (event == caretEvent || partner == caretEvent)) {
        SetSelected(row, caretSelected);
        SetSelected(partnerRow, caretSelected);
      } else {
        SetSelected(partnerRow, true);
      }
    }
    const std::vector<int32_t> selected = GetSelectedRows();
    if (m_anchor >= 0 && m_anchor < GetRowCount())
      m_caret = m_anchor;
    else if (!selected.empty())
      m_caret = selected.back();
    caretEvent = GetRowEvent(m_caret);
  }
  MarkSelectedRows();
  const bool single = GetSelectedCount() == 1 && IsSelected(m_caret);
  if (m_edited) {
    // The edited row is still the single selected one, so its edit stays open; otherwise it is
    // applied before another may begin.
    if (caretEvent == m_edited && single) return;
    EndEdit(true);
    caretEvent = GetRowEvent(m_caret);
    if (!caretEvent) return;
  }
  if (caretEvent && !m_edited && single) BeginEdit(m_caret);
}

void CMidiEventListBox::SyncSelectionFromMarks() {
  if (!m_track) return;
  for (size_t i = 0; i < m_rows.size(); ++i) m_selected[i] = m_rows[i]->IsMarked() ? 1 : 0;
}

// An empty selection returns before the unmarking, so the existing marks stay. Otherwise the marks
// of the whole song are cleared first, or those of the track when it has no song.
void CMidiEventListBox::MarkSelectedRows() {
  const std::vector<int32_t> rows = GetSelectedRows();
  if (rows.empty() || !m_track) return;
  if (CMidi* song = m_track->GetSong())
    song->UnmarkAll(true);
  else
    m_track->UnmarkAll(true);
  for (int32_t row : rows) {
    CMidiTrackEvent* event = GetRowEvent(row);
    event->Mark();
    auto* note = dynamic_cast<CMidiNote*>(event);
    if (!note) continue;
    CMidiTrackEvent* main = note->GetMainEvent();
    if (main) main->Mark();
    // Walks on from the main note, following the tie where there is one and the ornament link
    // otherwise, until neither leads further.
    for (auto* n = dynamic_cast<CMidiNote*>(main); n;) {
      CMidiNote* next = n->GetTieNext() ? n->GetTieNext() : n->GetOrnamentNext();
      if (next) next->Mark();
      n = next;
    }
  }
}

void CMidiEventListBox::SelectAllRows() {
  if (!m_track || !m_track->GetSong()) return;
  EndEdit(true);
  std::fill(m_selected.begin(), m_selected.end(), 1);
  MarkSelectedRows();
}

void CMidiEventListBox::ScrollToTime(int32_t time) {
  const int32_t n = GetRowCount();
  if (n == 0) return;
  int32_t row = n - 1;
  // With rows at 0, 480 and 960, time 481 gives the third row. A time below -1 skips the search
  // and goes to the last row.
  if (time >= -1) {
    for (int32_t i = 0; i < n; ++i)
      if (m_rows[static_cast<size_t>(i)]->GetAbsoluteTimeOfMode(ValueSetOfTimeMode(m_mode)) >= time) {
        row = i;
        break;
      }
  }
  m_top = row;
}

CMidiTrackEvent* CMidiEventListBox::GetCurrentEvent() const { return m_edited ? m_edited : GetRowEvent(m_caret); }

bool CMidiEventListBox::BeginEdit(int32_t row) {
  CMidiTrackEvent* event = GetRowEvent(row);
  if (!event || m_mode != 1 || !m_track) return false;
  // An edit still open is discarded here, so a caller that wants it applied must call
  // EndEdit(true) first. It also leaves null the columns that get no parameter below.
  DropEdit();
  m_edited = event;
  m_editMode = m_mode;
  const int32_t count = std::min(event->GetParamCount(), int32_t{kColumnCount});
  for (int32_t i = 0; i < count; ++i) {
    m_params[static_cast<size_t>(i)] = event->CreateParam(i);
    // Each editor starts from the values the row shows.
    if (CMidiParam* param = m_params[static_cast<size_t>(i)].get()) {
      param->SetTimeKind(ValueSetOfTimeMode(m_mode));
      param->Refresh();
    }
  }
  return true;
}

// The reader first brings the typed text into the parameters, then they are applied together.
// Whatever happens, the parameters are released, so pointers from GetParam are invalid afterwards.
void CMidiEventListBox::EndEdit(bool apply) {
  if (!m_edited) return;
  if (apply && m_mode == 1 && m_edited->GetCMidi()) {
    std::vector<CMidiParam*> params;
    for (size_t i = 0; i < m_params.size(); ++i) {
      if (m_params[i] && m_readEditor) m_readEditor(static_cast<int32_t>(i), m_params[i].get());
      params.push_back(m_params[i].get());
    }
    ApplyEventParams(m_edited, params);
  }
  DropEdit();
}

void CMidiEventListBox::CommitEdit() {
  if (m_mode != 1 || !m_track || !m_track->GetSong()) return;
  EndEdit(true);
  MarkSelectedRows();
  CMidi* song = m_track->GetSong();
  // The song's tempo event does not keep its mark after a commit, even when its row is selected.
  if (CMidiTempo* tempo = song->GetTempoEvent(); tempo && tempo->IsMarked()) tempo->Unmark();
}

CMidiParam* CMidiEventListBox::GetParam(int32_t column) const {
  return column >= 0 && column < kColumnCount ? m_params[static_cast<size_t>(column)].get() : nullptr;
}

void CMidiEventListBox::DropEdit() {
  for (auto& param : m_params) param.reset();
  m_edited = nullptr;
}

bool CMidiEventListBox::ApplyEventParams(CMidiTrackEvent* event, const std::vector<CMidiParam*>& params) {
  CMidi* song = event ? event->GetCMidi() : nullptr;
  if (!song || !song->GetDocument()) return false;
  CUndoTransaction* transaction = song->GetUndoTransaction();
  bool changed = false;
  // ApplyParam stands left of the || so that it runs for each parameter, also after an earlier one
  // has reported a change.
  for (CMidiParam* param : params)
    if (param) changed = event->ApplyParam(transaction, param) || changed;
  if (changed) song->ValidateInstrumentChannels();
  return changed;
}

std::string CMidiEventListBox::CopyAsText(const std::array<std::string, 6>& titles) const {
  std::string text;
  for (size_t i = 0; i < titles.size(); ++i) {
    if (i) text += '\t';
    text += titles[i];
  }
  text += "\r\n";
  for (int32_t row : GetSelectedRows()) {
    for (int32_t column = 0; column < kColumnCount; ++column) {
      if (column) text += '\t';
      // The notated values, as the list shows them in its editing mode.
      text += m_rows[static_cast<size_t>(row)]->FormatParam(column, ValueSetOfTimeMode(1));
    }
    text += "\r\n";
  }
  return text;
}

// The open edit is applied first, so the caret event's time is read after any change to it.
// Insertion, instrument, pitch and length share one transaction.
CMidiTrackEvent* CMidiEventListBox::InsertNewEvent(int32_t kind, int32_t subtype) {
  CMidi* song = m_track ? m_track->GetSong() : nullptr;
  if (m_mode != 1 || !song) return nullptr;
  const bool channelKind = kind != kMidiMeta && kind != kMidiSysEx && kind != kMidiSysCommon;
  if (kind == kMidiSysEx || kind == kMidiSysCommon) return nullptr;
  EndEdit(true);
  CUndoTransaction* transaction = song->GetUndoTransaction();
  if (transaction) transaction->Begin(kStrInsertMidiEvent);

  const CMidiTrackEvent* caret = GetRowEvent(m_caret);
  const int32_t time = caret ? caret->GetAbsoluteTimeOfMode(ValueSetOfTimeMode(m_mode)) : 0;
  // The instrument comes from the caret's channel event, else from what the track uses at that
  // time, else from channel 0. Meta events skip the two fallbacks.
  CMidiInstrument* instrument = nullptr;
  if (const CMidiEvent* channelEvent = caret ? caret->AsChannelEvent() : nullptr) instrument = channelEvent->GetInstrument();
  if (!instrument && channelKind) instrument = m_track->GetInstrumentAt(time);
  if (!instrument && channelKind && song->GetInstrumentList()) instrument = song->GetInstrumentList()->FindByChannel(0);

  CMidiTrackEvent* event = nullptr;
  CMidiMeasure* measure = m_track->CreateSystemMeasureAt(transaction, time, false);
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  if (system) {
    // Positions are stored relative to the system: time 2000 in a system starting at 1920 gives
    // 80.
    const int32_t relative = time - system->GetStartTicks();
    const int32_t id = song->NextObjectId();
    // A note's end belongs to its note, so asking for a Note Off inserts a whole note.
    const int32_t status = kind == kMidiNoteOff ? kMidiNoteOn : kind;
    // With an undo history the insertion goes in as an operation, otherwise it is done directly.
    // Both use the id taken beforehand, by which the new event is then found.
    if (transaction && transaction->GetHistory())
      transaction->Add(std::make_unique<COpMidiEventIns>(measure, static_cast<uint32_t>(id), relative, status, subtype));
    else
      DoInsertMidiEvent(measure, static_cast<uint32_t>(id), relative, status, subtype);
    event = measure->FindEventById(id);
  }
  if (auto* channelEvent = event ? event->AsChannelEvent() : nullptr; channelEvent && instrument)
    channelEvent->ChangeInstrument(transaction, instrument);
  if (auto* note = dynamic_cast<CMidiNote*>(event)) {
    note->ChangeNote(transaction, 60, 85);
    // One beat is a whole note divided by the denominator: division 480 in 6/8 gives 480 * 4 / 8 =
    // 240 ticks. The inner limit prevents a division by zero, the outer one a length of 0. The
    // system is not null here, since an event exists.
    const int32_t denominator = std::max(1, system->GetDenominator());
    note->ChangeDuration(transaction, std::max(1, system->GetDivision() * 4 / denominator));
  }
  if (event) song->ValidateInstrumentChannels();
  if (transaction) transaction->End();
  return event;
}
