// Every note of the engraved test scores, placed at its staff position under its bar's clef
// and key with its written accidental, must sound the key the score's truth gives.
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cmath>
#include <filesystem>
#include <map>

#include "EventFakes.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "undo/ScoreOperationCatalogue.h"

using namespace fakes;

namespace {

// Each name leads to a file called name.truth.json. The total of 209 checked notes at the end
// depends on this list, so a change here needs a new total.
const char* const kScores[] = {"01b-Pitches-Intervals",  "03c-Rhythm-DivisionChange", "13b-KeySignatures-ChurchModes",
                               "21e-Chords-PickupMeasures", "23b-Tuplets-Styles",      "33b-Spanners-Tie",
                               "43f-MultiStaff-Lyrics",  "45b-RepeatWithAlternatives", "46c-Midmeasure-Clef",
                               "61a-Lyrics"};

// Turns "3/8" into 0.375 and "2" into 2. A missing value, or one that is not a string, counts as
// "0".
double Fraction(const QJsonValue& value) {
  const QString text = value.toString("0");
  const auto parts = text.split('/');
  const double numerator = parts[0].toDouble();
  return parts.size() > 1 ? numerator / parts[1].toDouble() : numerator;
}

// The clef kind of a sign and line (0: a clef this system has no kind for).
int32_t ClefKind(const QJsonObject& clef) {
  const QString sign = clef["sign"].toString();
  const int line = clef["line"].toInt();
  const int octave = clef["octave_change"].toInt(0);
  if (sign == "G" && line == 2) return octave == 1 ? 6 : octave == -1 ? 7 : 1;
  if (sign == "F" && line == 4) return octave == 1 ? 8 : octave == -1 ? 9 : 2;
  if (sign == "C" && octave == 0) return line == 2 ? 3 : line == 3 ? 4 : line == 4 ? 5 : 0;
  return 0;
}

// The result is the code SetAccidentalRaw takes, or -1 for a name without one. -1 makes the caller
// leave the note out and count it under a reason.
int32_t AccidentalCode(const QString& name) {
  if (name == "sharp") return 128;
  if (name == "flat") return 32;
  if (name == "natural") return 8;
  if (name == "double-sharp" || name == "sharp-sharp") return 192;
  if (name == "flat-flat") return 48;
  return -1;
}

struct Result {
  int checked = 0;
  std::map<std::string, int> exceptions;  // reason -> notes left out
  std::vector<std::string> mismatches;
};

// Builds one staff as linked bars with clefs, keys, notes and ties, then applies the clef and key
// context, and only then compares the keys. The order matters because a bar can depend on what the
// bars before it left in force. The results add up over all staves in the shared Result.
void CheckStaff(const std::string& score, const QJsonArray& measures, Result& result) {
  ScoreOperationCatalogue::ClearForTests();
  RegisterEventChunkClasses();
  std::vector<std::unique_ptr<ContextMeasure>> bars;
  std::vector<std::unique_ptr<CKeySignatureChunk>> keys;
  struct Placed {
    CNoteChunk* note;
    int expected;
    std::string where;
  };
  std::vector<Placed> placed;
  // Notes whose tie is still waiting for its end, by step and octave such as "C4". The map lives
  // outside the bar loop so that a tie can cross a barline.
  std::map<std::string, CNoteChunk*> openTies;
  std::vector<std::unique_ptr<FakeTie>> ties;  // go before the notes they join
  for (const QJsonValue& mv : measures) {
    const QJsonObject m = mv.toObject();
    bars.push_back(std::make_unique<ContextMeasure>(1000 + uint32_t(bars.size())));
    ContextMeasure& bar = *bars.back();
    bar.columnIndex = static_cast<int32_t>(bars.size()) - 1;
    if (bars.size() > 1) {
      bars[bars.size() - 2]->next = &bar;
      bar.prev = bars[bars.size() - 2].get();
    }
    // A score that names no clef is engraved with the treble clef.
    const int32_t startKind = m["clef"].isObject() ? ClefKind(m["clef"].toObject()) : 1;
    if (startKind) DoInsertClef(&bar, 0, 0)->SetKind(startKind);
    // Repeats the clefs put into the bar as pairs of onset and kind, so that the clef in force can
    // be looked up for each note. A kind of 0 is listed too, though no clef is inserted for it,
    // and its notes are left out.
    std::vector<std::pair<double, int32_t>> clefChanges{{0.0, startKind}};
    for (const QJsonValue& cv : m["clef_changes"].toArray()) {
      const QJsonObject change = cv.toObject();
      const int32_t kind = ClefKind(change["clef"].toObject());
      clefChanges.push_back({Fraction(change["at"]), kind});
      // Clefs get even positions and ordinary notes the odd one just above. At 0.25 the clef sits
      // at 2 + 1500 * 2 = 3002 and a note at 3003, so a clef change comes before the note of the
      // same onset.
      if (kind) DoInsertClef(&bar, 2 + int32_t(std::lround(Fraction(change["at"]) * 6000)) * 2, 0)->SetKind(kind);
    }
    const int fifths = m["key"].toObject()["fifths"].toInt(0);
    if (fifths) {
      keys.push_back(std::make_unique<CKeySignatureChunk>(0));
      // The sign of fifths picks sharps or flats and its size the number: -3 becomes three flats.
      // With 0 the bar gets no key chunk.
      keys.back()->SetKey(std::abs(fifths), fifths > 0 ? CKeySignatureChunk::kSharps : CKeySignatureChunk::kFlats, false);
      bar.key = keys.back().get();
    }
    // Voice names are mapped to slots 0 to 3 in the order they first appear, anew for each bar. A
    // fifth name gets no slot and its notes are left out.
    std::map<QString, int32_t> slots;
    for (const QJsonValue& nv : m["notes"].toArray()) {
      const QJsonObject n = nv.toObject();
      if (n["kind"].toString() != "note") continue;
      const std::string where = score + " bar " + m["number"].toString().toStdString() + " " +
                                n["step"].toString().toStdString() + std::to_string(n["octave"].toInt());
      const double onset = Fraction(n["onset"]);
      int32_t kind = 0;
      int octaveChange = 0;
      // The last change at or before the onset wins, which relies on the changes being listed in
      // ascending order. The small tolerance keeps a change at the same onset from being missed
      // through rounding.
      for (const auto& [at, k] : clefChanges)
        if (at <= onset + 1e-9) kind = k;
      if (!kind) {
        ++result.exceptions["clef without a kind in this system (or none given)"];
        continue;
      }
      if (kind == 6 || kind == 8) octaveChange = 1;
      if (kind == 7 || kind == 9) octaveChange = -1;
      // Only whole semitones are compared: an alteration of 0.5 or -0.5 leaves a remainder and is
      // counted as an exception.
      if (std::fmod(n["alter"].toDouble(0), 1.0) != 0.0) {
        ++result.exceptions["quarter-tone alteration"];
        continue;
      }
      const QString voice = n["voice"].toString("1");
      if (!slots.count(voice)) {
        if (slots.size() >= 4) {
          ++result.exceptions["more than four voices in a bar"];
          continue;
        }
        const int32_t next = static_cast<int32_t>(slots.size());
        slots[voice] = next;
      }
      const bool grace = n["grace"].toBool(false);
      // A grace note takes the even position, one below an ordinary note of the same onset, so the
      // two never share an event.
      const int32_t position = 2 + int32_t(std::lround(onset * 6000)) * 2 + (grace ? 0 : 1);
      CVerticalEventChunk* event = nullptr;
      // Notes at the same position share one event, whatever their voice. The tag is checked first
      // because the bar also holds clefs, and the cast itself checks nothing.
      for (CMeasureChunk* c : bar.chunks)
        if (c->GetTag() == CVerticalEventChunk::kTag && c->GetPosition() == position)
          event = static_cast<CVerticalEventChunk*>(c);
      if (!event) event = CreateVerticalEventUndoable(nullptr, &bar, position);
      event->SetGrace(grace);
      // Each stem gets duration code 4 whatever the note's real value, since only the sounding key
      // is compared.
      CStemChunk* stem = CreateStemUndoable(nullptr, event, slots[voice], 4);
      const int32_t letter = static_cast<int32_t>(QString("CDEFGAB").indexOf(n["step"].toString()));
      // The letter counts from C as 0 and the octave is passed one higher than written, so C4 goes
      // in as letter 0, octave 5.
      const int32_t staffPosition = ClefStepToPosition(kind, letter, n["octave"].toInt() + 1);
      CNoteChunk* note = CreateNoteUndoable(nullptr, stem, CNoteChunk::kOwnStaff | uint32_t(staffPosition));
      // The accidental is set only where one is written. For other notes the alteration has to
      // come from the key signature, an earlier accidental or a tie, which is what the comparison
      // tests.
      if (n.contains("accidental")) {
        const int32_t code = AccidentalCode(n["accidental"].toString());
        if (code < 0) {
          ++result.exceptions["accidental without a code"];
          continue;
        }
        note->SetAccidentalRaw(code);
      }
      const std::string pitchKey = n["step"].toString().toStdString() + std::to_string(n["octave"].toInt());
      const QJsonValue tieValue = n["tie"];
      bool stops = false, starts = false;
      // The tie may be a single string or an array. A single value is wrapped so that one loop
      // serves both, and a missing one matches neither word.
      for (const QJsonValue& t : tieValue.isArray() ? tieValue.toArray() : QJsonArray{tieValue}) {
        stops |= t.toString() == "stop";
        starts |= t.toString() == "start";
      }
      // The end of a tie is handled before a new start. A note in the middle of a chain is thus
      // joined to the one before it and then takes its place in the map.
      if (stops && openTies.count(pitchKey)) {
        ties.push_back(std::make_unique<FakeTie>(openTies[pitchKey], note));
        openTies.erase(pitchKey);
      }
      if (starts) openTies[pitchKey] = note;
      // Under an octave clef the expected key moves by 12 in the clef's direction: kind 7 turns a
      // truth of 60 into 48.
      placed.push_back({note, n["midi"].toInt() + 12 * octaveChange, where});
    }
  }
  for (auto& bar : bars) bar->ApplyClefAndKeyContext();
  for (const Placed& p : placed) {
    ++result.checked;
    const int32_t key = p.note->GetMidiKey(false);
    if (key != p.expected)
      result.mismatches.push_back(p.where + ": " + std::to_string(key) + " instead of " + std::to_string(p.expected));
  }
  ties.clear();
  // The keys are declared after the bars and so are destroyed before them. Clearing the pointers
  // keeps the bars from holding keys that are gone.
  for (auto& bar : bars) bar->key = nullptr;
}

}  // namespace

TEST(CorpusPitches, EveryNoteSoundsTheTruthsKey) {
  Result result;
  for (const char* name : kScores) {
    const auto path = std::filesystem::path(CANTORELLE_TEST_DATA_DIR) / "score" / "truth" / (std::string(name) + ".truth.json");
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    const QJsonObject truth = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& part : truth["parts"].toArray())
      for (const QJsonValue& staff : part.toObject()["staves"].toArray())
        CheckStaff(name, staff.toObject()["measures"].toArray(), result);
  }
  for (const auto& [reason, count] : result.exceptions) std::printf("left out: %d notes: %s\n", count, reason.c_str());
  std::printf("checked %d notes\n", result.checked);
  // Notes left out are not counted as checked, so a new exception makes this total fail instead of
  // quietly shrinking the test.
  EXPECT_EQ(result.checked, 209);  // every note of the ten scores
  // Mismatches are gathered over all scores and reported at the end, so that one run shows them
  // all.
  for (const std::string& m : result.mismatches) ADD_FAILURE() << m;
}
