// Generates the score templates of the New dialog: "SysTempl.dat" (the template table, one
// record per system type of the dialog's list, in list order) and, for every record, its
// template score "Templates/<file>", built from the record's own parameters by the same
// builder that makes a new score from parameters, then saved.
//
// A record: name, file, systems per page (Letter, A4), staff count, measures per system, the
// tablature and percussion words, then per staff the line spacing (Letter, A4), the staff's
// instrument in the built-in instrument table, the spacing below (Letter, A4), its
// bracketing word (bits 0-2 barline group, 4-6 bracket, 8-10 brace: 1 member, 2 first,
// 4 last), its clef and its key.
//
//   cant_templategen <data folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/SystemTemplates.h"
#include "files/ScoreFileWriter.h"
#include "score/model/EventChunkClasses.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "tools/instruments/InstrumentTemplateTable.h"
#include "tools/structure/NewScore.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace {

// Clef indices.
constexpr int kTreble = 1, kBass = 2, kAlto = 4, kTrebleLow = 7, kPercussion = 10, kTablature = 11;
// The line distance of a staff made tablature in the staff properties.
constexpr int32_t kTablatureLineSpacing = 914;
// Group kinds of the bracketing word.
enum Group { kNone = 0, kBracket = 4, kBrace = 8 };

struct Staff {
  int instrument;
  int clef;
};

struct Type {
  const char* name;
  const char* file;
  int perPage[2];
  int measures;
  bool tablature;
  bool percussion;
  Group group;  // how the staves are grouped besides their shared barlines
  int lineSpacing;
  std::vector<Staff> staves;
};

const std::vector<Type>& Types() {
  static const std::vector<Type> types = {
      {"IDR_ST_SYSTEM_SOLO_PART", "solo.ruz", {10, 11}, 4, false, false, kNone, 50, {{21, kTreble}}},
      {"IDR_ST_SYSTEM_PIANO", "piano.ruz", {6, 7}, 4, false, false, kBrace, 50, {{0, kTreble}, {1, kBass}}},
      {"IDR_ST_SYSTEM_VOCAL_PIANO", "vocalpiano.ruz", {4, 5}, 4, false, false, kBrace, 50,
       {{60, kTreble}, {0, kTreble}, {1, kBass}}},
      {"IDR_ST_SYSTEM_SOLO_PIANO", "solopiano.ruz", {4, 5}, 4, false, false, kBrace, 50,
       {{21, kTreble}, {0, kTreble}, {1, kBass}}},
      {"IDR_ST_SYSTEM_TAB", "tab.ruz", {8, 9}, 4, true, false, kNone, 50, {{9, kTablature}}},
      {"IDR_ST_SYSTEM_GUITAR_TAB", "guitartab.ruz", {5, 6}, 4, true, false, kBracket, 50,
       {{9, kTrebleLow}, {9, kTablature}}},
      {"IDR_ST_SYSTEM_SA_TB", "satb2.ruz", {6, 7}, 4, false, false, kBracket, 50, {{60, kTreble}, {62, kBass}}},
      {"IDR_ST_SYSTEM_SA_TB_PIANO", "satb2piano.ruz", {3, 4}, 4, false, false, kBracket, 45,
       {{60, kTreble}, {62, kBass}, {0, kTreble}, {1, kBass}}},
      {"IDR_ST_SYSTEM_SATB", "satb.ruz", {3, 4}, 4, false, false, kBracket, 45,
       {{60, kTreble}, {61, kTreble}, {62, kTrebleLow}, {63, kBass}}},
      {"IDR_ST_SYSTEM_SATB_PIANO", "satbpiano.ruz", {2, 2}, 4, false, false, kBracket, 40,
       {{60, kTreble}, {61, kTreble}, {62, kTrebleLow}, {63, kBass}, {0, kTreble}, {1, kBass}}},
      {"IDR_ST_SYSTEM_DUET", "duet.ruz", {6, 7}, 4, false, false, kBracket, 50, {{21, kTreble}, {24, kTreble}}},
      {"IDR_ST_SYSTEM_ORGAN", "organ.ruz", {4, 5}, 4, false, false, kBrace, 50,
       {{4, kTreble}, {5, kBass}, {6, kBass}}},
      {"IDR_ST_SYSTEM_QUARTET", "quartet.ruz", {3, 4}, 4, false, false, kBracket, 45,
       {{49, kTreble}, {50, kTreble}, {51, kAlto}, {52, kBass}}},
      {"IDR_ST_SYSTEM_QUINTET", "quintet.ruz", {2, 3}, 4, false, false, kBracket, 45,
       {{49, kTreble}, {50, kTreble}, {51, kAlto}, {52, kBass}, {53, kBass}}},
      {"IDR_ST_SYSTEM_SMALL_ORCHESTRA", "smallorchestra.ruz", {1, 1}, 4, false, false, kBracket, 36,
       {{21, kTreble}, {24, kTreble}, {28, kTreble}, {31, kBass}, {34, kTreble}, {39, kTreble}, {56, kBass},
        {49, kTreble}, {50, kTreble}, {51, kAlto}, {52, kBass}}},
      {"IDR_ST_SYSTEM_ORCHESTRA", "orchestra.ruz", {1, 1}, 4, false, false, kBracket, 30,
       {{23, kTreble}, {21, kTreble}, {24, kTreble}, {28, kTreble}, {31, kBass}, {34, kTreble}, {39, kTreble},
        {42, kBass}, {47, kBass}, {56, kBass}, {55, kTreble}, {49, kTreble}, {50, kTreble}, {51, kAlto},
        {52, kBass}, {53, kBass}}},
      {"IDR_ST_SYSTEM_DRUM", "drum.ruz", {10, 11}, 4, false, true, kNone, 50, {{68, kPercussion}}},
      {"IDR_ST_SYSTEM_CUSTOM", "custom.ruz", {10, 11}, 4, false, false, kNone, 50, {{0, kTreble}}},
  };
  return types;
}

// Every staff shares the system's barline group; the group kind of the type joins them too.
int BracketingWord(const Type& type, size_t staff) {
  const size_t n = type.staves.size();
  int position = 1;
  if (staff == 0) position |= 2;
  if (staff + 1 == n) position |= 4;
  int word = position;
  if (type.group != kNone && n > 1) word |= position << type.group;
  return word;
}

CSystemTemplate Record(const Type& type) {
  CSystemTemplate r;
  r.id = type.name;
  r.file = type.file;
  r.a0 = type.perPage[0];
  r.a1 = type.perPage[1];
  r.staffCount = static_cast<int32_t>(type.staves.size());
  r.d = type.measures;
  r.t = type.tablature;
  r.p = type.percussion;
  for (size_t i = 0; i < type.staves.size(); ++i) {
    const bool last = i + 1 == type.staves.size();
    const int below = last ? 400 : 317;
    CSystemTemplateStaff s;
    s.values = {type.lineSpacing, type.lineSpacing, type.staves[i].instrument, below, below,
                BracketingWord(type, i), type.staves[i].clef, 0};
    r.staves.push_back(s);
  }
  return r;
}

std::string Text(const std::vector<CSystemTemplate>& records) {
  std::string text = std::to_string(records.size()) + "\n";
  char word[16];
  for (const CSystemTemplate& r : records) {
    text += r.id + " " + r.file + " " + std::to_string(r.a0) + " " + std::to_string(r.a1) + " " +
            std::to_string(r.staffCount) + " " + std::to_string(r.d) + " " + (r.t ? "T" : "-") + " " +
            (r.p ? "P" : "-") + "\n";
    for (const CSystemTemplateStaff& s : r.staves) {
      std::snprintf(word, sizeof word, "0x%04X", static_cast<unsigned>(s.values[5] & 0xFFFF));
      text += " ";
      for (int f = 0; f < 8; ++f) text += " " + (f == 5 ? std::string(word) : std::to_string(s.values[size_t(f)]));
      text += "\n";
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cant_templategen <data folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder / new_score::kTemplateFolder);
  InstallUndoOperations();
  RegisterEventChunkClasses();
  score_tree::RegisterRecords();

  std::vector<CSystemTemplate> records;
  for (const Type& type : Types()) records.push_back(Record(type));
  CInstrumentTemplateTable builtIn;
  instruments::LoadDefaults(builtIn);

  for (const CSystemTemplate& record : records) {
    // The builder takes the layout of template 10 when it builds from the parameters.
    std::vector<CSystemTemplate> table = records;
    table[new_score::kFromParameters] = record;
    CSystemTemplateTable templates;
    templates.SetRecords(table);
    CDetachedScoreDocument document;
    CScore score;
    document.score = &score;
    CNewScoreDescription spec;
    spec.title.clear();
    spec.systemType = new_score::kFromParameters;
    if (BuildNewScore(score, &document, 0, spec, CNewSystemSpec(), PartTemplatesRecord(), templates) != 1) {
      std::fprintf(stderr, "cant_templategen: %s could not be built\n", record.id.c_str());
      return 1;
    }
    // A tablature staff of a template is a six-string guitar's: six lines in standard tuning
    // at the line distance the staff properties give tablature, played by "Nylon Guitar".
    if (record.t) {
      CUndoTransaction transaction(nullptr, nullptr, score.GetIdCounter());
      transaction.Begin(0);
      for (CPart* part : score.GetParts())
        for (CStaff* staff : part->GetSystemManager()->GetStaves())
          if (staff && staff->IsTablatureStaff() && staff->ConvertToTablatureUndoable(&transaction, 6, false))
            staff->SetMeasureRangeParam(&transaction, kTablatureLineSpacing, 0, staff->GetMeasureCount() - 1);
      transaction.End();
      score.Repaginate(nullptr);
    }
    score.SetInstrumentTable(builtIn);
    std::string message;
    const auto path = folder / new_score::kTemplateFolder / record.file;
    if (!SaveScoreFile(score, path.string(), &message)) {
      std::fprintf(stderr, "cant_templategen: %s: %s\n", path.c_str(), message.c_str());
      return 1;
    }
  }
  std::ofstream out(folder / "SysTempl.dat", std::ios::binary | std::ios::trunc);
  out << Text(records);
  return out ? 0 : 1;
}
