#pragma once
// Distances between the staves of a laid-out part by everything they draw past their lines.
class CPart;
class CScore;

// Room between the staves of each laid-out line of the part for what they draw past their lines,
// as much as the content needs, and the lines filling the pages (see the definition). The part
// is laid out; the distances go into its bars, and the caller lays the part out again.
void FitLineDistances(CPart& part);
// The same for every part of the score, each laid out again after.
void FitLineDistances(CScore& score);
