/*
 * Shows the playback range in two spin boxes and writes it to the song when Play or Close is
 * clicked. SetMidi loads the range into m_range and the controls; ApplyRange takes the controls
 * back into m_range, stores it in the song and then calls the storeLoop and rewind hooks. Cancel
 * resets the range to the whole piece instead of restoring the earlier one. Each hook may be left
 * unset and is tested before its call.
 */
#include "midieditor/dialogs/PlayRangeDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "midi/model/Midi.h"

CMidiPlayRangeDialog::CMidiPlayRangeDialog(CMidi* song, bool looping, QWidget* parent) : QDialog(parent) {
  setObjectName("168");
  setWindowTitle("Set Playback Range");
  auto* grid = new QGridLayout(this);
  auto* fromLabel = new QLabel("&From", this);
  m_from = new QSpinBox(this);
  m_from->setObjectName("1152");
  fromLabel->setBuddy(m_from);
  auto* toLabel = new QLabel("&to", this);
  m_to = new QSpinBox(this);
  m_to->setObjectName("1153");
  toLabel->setBuddy(m_to);
  grid->addWidget(fromLabel, 0, 0);
  grid->addWidget(m_from, 0, 1);
  grid->addWidget(toLabel, 0, 2);
  grid->addWidget(m_to, 0, 3);
  grid->addWidget(new QLabel("measure", this), 0, 4);
  m_loop = new QCheckBox("&Loop", this);
  m_loop->setObjectName("1040");
  grid->addWidget(m_loop, 1, 0, 1, 2);
  auto button = [&](const char* id, const char* text, int column) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(id);
    // Push buttons in a dialog are auto-default, so a focused one would take over Enter; switching
    // that off leaves Enter to Play.
    b->setAutoDefault(false);
    grid->addWidget(b, 2, column);
    return b;
  };
  QPushButton* playButton = button("1", "Play", 0);
  playButton->setDefault(true);
  QPushButton* start = button("1024", "|<", 1);
  QPushButton* end = button("1025", ">|", 2);
  QPushButton* close = button("1026", "Close", 3);
  QPushButton* cancel = button("1027", "Cancel", 4);
  // The bounds are read at the click, so the buttons follow a song set later by SetMidi.
  connect(start, &QPushButton::clicked, this, [this] { m_from->setValue(m_range.first); });
  connect(end, &QPushButton::clicked, this, [this] { m_to->setValue(m_range.last); });
  connect(playButton, &QPushButton::clicked, this, [this] {
    // Read before ApplyRange, whose rewind hook runs in between; the test reflects the state at
    // the moment of the click.
    const bool playing = m_song && m_song->IsPlaying();
    if (ApplyRange() && !playing && play) play();
  });
  connect(close, &QPushButton::clicked, this, [this] {
    if (ApplyRange()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (m_song) m_range.SetWholePiece(*m_song);
    if (storeLoop) storeLoop(false);
    if (rewind) rewind();
    reject();
  });
  SetMidi(song, looping);
}

void CMidiPlayRangeDialog::SetMidi(CMidi* song, bool looping) {
  m_song = song;
  if (!song) {
    close();
    return;
  }
  m_range.Load(*song, looping);
  // Limits go in before values because a spin box cuts a value to its current range: with the
  // default maximum of 99, measure 120 would show as 99.
  for (QSpinBox* box : {m_from, m_to}) box->setRange(m_range.first, m_range.last);
  m_from->setValue(m_range.from);
  m_to->setValue(m_range.to);
  m_loop->setChecked(m_range.loop);
}

bool CMidiPlayRangeDialog::ApplyRange() {
  if (!m_song) return false;
  // The boxes already hold both values within first to last, so a refusal comes from to lying
  // below from. m_range keeps the refused values, which RangeMessage needs: from 8 and to 5 asks
  // for a number from 8 up.
  m_range.from = m_from->value();
  m_range.to = m_to->value();
  m_range.loop = m_loop->isChecked();
  if (!m_range.Apply(*m_song)) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(m_range.RangeMessage()));
    return false;
  }
  if (storeLoop) storeLoop(m_range.loop);
  if (rewind) rewind();
  return true;
}
