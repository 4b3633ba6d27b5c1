#pragma once
// The rows of the event list: one MIDI track's events, one row per event, filtered by kind,
// with the row selection mirrored into the marks of the MIDI model and the in-place edit of
// the single selected row. Window-free: the event list widget draws the rows, hosts the
// editors on the cells and forwards the user's selection here.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMidiTrack;
class CMidiTrackEvent;
class CMidiParam;

class CMidiEventListBox {
 public:
  // Kinds of event the list shows (type filter bits).
  enum : uint16_t {
    kFilterNoteOn = 0x0001,
    kFilterNoteOff = 0x0002,
    kFilterControl = 0x0004,
    kFilterMeta = 0x0008,
    kFilterSysEx = 0x0010,
    kFilterProgram = 0x0020,
    kFilterKeyPressure = 0x0040,
    kFilterChannelPressure = 0x0080,
    kFilterPitchBend = 0x0100,
    kFilterOther = 0x0200,
    // Control change, program change, key and channel pressure and pitch bend.
    kFilterControlKinds = 0x01E4,
    kDefaultFilter = 0x7FFD,
  };
  static constexpr int kColumnCount = 10;

  CMidiEventListBox();
  ~CMidiEventListBox();
  CMidiEventListBox(const CMidiEventListBox&) = delete;
  CMidiEventListBox& operator=(const CMidiEventListBox&) = delete;

  // The filter bit of an event kind (status byte, channel bits ignored).
  static uint16_t FilterBitOf(int32_t status);
  static bool PassesTypeFilter(const CMidiTrackEvent* event, uint16_t filter);

  // The track shown: any open edit ends unapplied first.
  void SetTrack(CMidiTrack* track);
  CMidiTrack* GetTrack() const { return m_track; }
  // 1 lists the events the user may edit with their notated values; 0 every event with
  // its played values. Only mode 1 edits.
  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetMode() const { return m_mode; }
  void SetTypeFilter(uint16_t filter) { m_filter = filter; }
  uint16_t GetTypeFilter() const { return m_filter; }
  void SetFilterBits(uint16_t bits, bool on) { m_filter = on ? uint16_t(m_filter | bits) : uint16_t(m_filter & ~bits); }

  // Rebuilds the rows from the track, keeping the top row and an edit whose event stays.
  void RefillList();
  int32_t GetRowCount() const { return static_cast<int32_t>(m_rows.size()); }
  CMidiTrackEvent* GetRowEvent(int32_t row) const;
  int32_t FindRow(const CMidiTrackEvent* event, int32_t start) const;
  // The cell text of a row (columns 0 to 9) in the list's mode.
  std::string GetCellText(int32_t row, int32_t column) const;

  // Selection, as the list widget shows it.
  bool IsSelected(int32_t row) const;
  void SetSelected(int32_t row, bool on);
  void ClearSelection();
  std::vector<int32_t> GetSelectedRows() const;
  int32_t GetSelectedCount() const;
  int32_t GetCaret() const { return m_caret; }
  void SetCaret(int32_t row) { m_caret = row; }
  int32_t GetAnchor() const { return m_anchor; }
  void SetAnchor(int32_t row) { m_anchor = row; }
  int32_t GetTopRow() const { return m_top; }
  void SetTopRow(int32_t row) { m_top = row; }

  // The user changed the selection: a note's row and its end row go together (when both
  // kinds are listed), the marks follow, and a single selected row opens its editors.
  void OnSelectionChanged();
  // Selects exactly the rows whose event is marked.
  void SyncSelectionFromMarks();
  // Marks the events of the selected rows (a note with its whole tie chain) and nothing else.
  void MarkSelectedRows();
  void SelectAllRows();
  // Makes the first row at or after the time the top row (the last row when none is).
  void ScrollToTime(int32_t time);
  // The edited event, else the caret row's.
  CMidiTrackEvent* GetCurrentEvent() const;

  // In-place edit of one row: a parameter per editable column.
  bool BeginEdit(int32_t row);
  void EndEdit(bool apply);
  void CommitEdit();
  bool IsEditing() const { return m_edited != nullptr; }
  CMidiTrackEvent* GetEditedEvent() const { return m_edited; }
  CMidiParam* GetParam(int32_t column) const;
  // Reads what the user typed over a column into its parameter before the edit applies.
  void SetEditorReader(std::function<void(int32_t column, CMidiParam* param)> reader) { m_readEditor = std::move(reader); }
  // Applies the parameters of an event; true when something changed.
  static bool ApplyEventParams(CMidiTrackEvent* event, const std::vector<CMidiParam*>& params);

  // Inserts an event of a kind (status byte, with its controller or meta type) at the
  // caret row's time as the step "Insert midi event": a note is key 60, velocity 85 and one
  // beat long; a channel event takes the caret row's instrument or the one in effect. The
  // new event, or null when nothing was inserted (not in mode 1, no track, a kind without
  // a default such as system exclusive).
  CMidiTrackEvent* InsertNewEvent(int32_t kind, int32_t subtype);

  // The selected rows as text: a header line of the six column titles, then one line per
  // selected row with its ten cells, TAB between cells and CR LF after each line.
  std::string CopyAsText(const std::array<std::string, 6>& titles) const;

 private:
  CMidiTrackEvent* PartnerOf(CMidiTrackEvent* event) const;
  void DropEdit();

  CMidiTrack* m_track = nullptr;
  int32_t m_mode = 1;
  uint16_t m_filter = kDefaultFilter;
  std::vector<CMidiTrackEvent*> m_rows;
  std::vector<char> m_selected;
  int32_t m_caret = -1;
  int32_t m_anchor = -1;
  int32_t m_top = 0;
  CMidiTrackEvent* m_edited = nullptr;
  int32_t m_editMode = 1;
  std::array<std::unique_ptr<CMidiParam>, kColumnCount> m_params;
  std::function<void(int32_t, CMidiParam*)> m_readEditor;
};
