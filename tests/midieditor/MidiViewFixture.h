/*
 * Gives each test a fresh document and keeps raw pointers to its song, first part and track 1.
 * They are looked up once in SetUp, so a test that removes one of these must not go on using its
 * pointer. Derived fixtures call this SetUp first and this TearDown last, so their views go before
 * the document.
 */
#pragma once
// A score document with a new song (part 0: the tempo track and one track) for the MIDI views.
#include <gtest/gtest.h>

#include <initializer_list>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"

namespace midieditor_test {

class MidiViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    doc_ = std::make_unique<CCantorelle4Doc>();
    doc_->NewEmptyMidi(false);
    song_ = doc_->GetMidi();
    part_ = song_->GetPart(0);
    track_ = part_->GetTrack(1);
  }
  void TearDown() override {
    // The document goes first, while the application properties are still installed.
    doc_.reset();
    cant::SetAppProperties(nullptr);
  }
  // A note at the absolute tick, in one undo step of its own.
  CMidiNote* AddNote(int32_t start, int32_t duration, int32_t pitch, int32_t velocity = 100) {
    CUndoTransaction* t = doc_->GetTransaction();
    t->Begin(44186);
    // Bars must reach the note's end before its measure is looked up. In 480-tick bars, start 1900
    // falls in the bar from 1440, giving offset 460.
    track_->CreateSystemMeasureAt(t, start + duration, true);
    CMidiMeasure* m = track_->GetSystemMeasureAt(start, false);
    CMidiInstrument* instrument = track_->GetInstrumentAt(start);
    // Created inside the open transaction, so a new instrument shares the note's undo step.
    if (!instrument) instrument = CMidi::CreateInstrument(t, song_, 0, -1, 0, false, false);
    CMidiNote* note = InsertNoteEvent(t, m, instrument, start - m->GetSystem()->GetStartTicks(), duration, pitch,
                                      velocity);
    t->End();
    return note;
  }

  IPropertiesOwner app_;
  std::unique_ptr<CCantorelle4Doc> doc_;
  CMidi* song_ = nullptr;
  CMidiPart* part_ = nullptr;
  CMidiTrack* track_ = nullptr;
};

}  // namespace midieditor_test
