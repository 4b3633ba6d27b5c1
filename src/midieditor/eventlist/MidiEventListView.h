#pragma once
// The event list window's form: track buttons, New and Delete, the kind filter check boxes,
// the column titles and the table of one track's events, with editors laid over the cells
// of the single selected row. Controls carry their control id as object name.
#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <functional>

#include "midieditor/eventlist/MidiEventListBox.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// The rows of the list box as a table of ten columns.
class CMidiEventTableModel : public QAbstractTableModel {
 public:
  explicit CMidiEventTableModel(CMidiEventListBox* box, QObject* parent = nullptr) : QAbstractTableModel(parent), m_box(box) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Rebuilds the rows (the box's refill) as one model reset.
  void Refill();

 private:
  CMidiEventListBox* m_box;
};

class CMidiEventListView : public QWidget {
 public:
  explicit CMidiEventListView(QWidget* parent = nullptr);
  ~CMidiEventListView() override;

  CMidiEventListBox& GetListBox() { return m_box; }
  void SetTrack(CMidiTrack* track);
  CMidiTrack* GetTrack() const { return m_box.GetTrack(); }
  void SetTimeMode(int32_t mode);
  // Rows again from the track (the views' refresh).
  void Refill();
  // The selected rows as text on the clipboard; false with none selected.
  bool CopyRowsAsText();
  void SelectAll();
  bool IsScrollWhenPlaying() const { return m_scrollWhenPlaying; }
  // The play position moved: with "Scroll when playing" on, the first row at or after it
  // goes to the top.
  void OnPlayTime(int32_t ticks);
  // The first row at or after the time goes to the top (another view's synchronised scroll).
  void ShowTime(int32_t ticks);
  QTableView* GetTable() const { return m_table; }
  // The editor over a column of the edited row, or null.
  QWidget* GetEditor(int column) const;
  // Called with the new track by "<" and ">".
  std::function<void(CMidiTrack*)> onTrackChanged;
  // Asks which kind of event New inserts (the kinds the list filter allows); false: none.
  std::function<bool(CMidiTrack* track, uint16_t filter, int32_t& kind, int32_t& subtype)> chooseNewEvent;
  // "&Delete": the chosen rows' events deleted (the window's Delete command).
  std::function<void()> deleteMarked;
  // Opens the event dialog of an event (double-click on a row).
  std::function<void(CMidiTrackEvent* event)> openEventDialog;
  // "&New": the chosen event inserted at the caret row's time.
  void NewEvent();

 private:
  void OnFilterToggled(uint16_t bits, bool on);
  void OnTableSelectionChanged();
  void ShowSelectionOfBox();
  void PlaceEditors();
  void RemoveEditors();
  // Widens the columns (and their titles) that the texts of the rows would not fit.
  void FitColumns();
  void StepTrack(bool forward);
  void OnParamCommitted(CMidiParam* param);

  CMidiEventListBox m_box;
  CMidiEventTableModel* m_model = nullptr;
  QTableView* m_table = nullptr;
  std::array<QLabel*, 6> m_titles{};
  std::array<QCheckBox*, 5> m_filters{};
  QCheckBox* m_scroll = nullptr;
  std::array<QWidget*, CMidiEventListBox::kColumnCount> m_editors{};
  bool m_scrollWhenPlaying = false;
  bool m_syncing = false;
};
