#pragma once
// Helpers many subsystems share: where the program's and the user's files live, path
// splitting, folder creation and listing, starting outside programs and waiting for them,
// text conversion, unit conversion and the scanner paper sizes. No state is kept.
// Paths use '/' as the separator.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/WinTypes.h"

// The path up to its last '/', including it when keepSlash; empty when there is no '/'
// or the result would be empty.
std::string ExtractFolder(std::string_view path, bool keepSlash);
// The part after the last '/', the whole path when there is none.
std::string ExtractFileName(std::string_view path);
// The file name cut before its first '.' ("song" for "x/song.mix.ruz").
std::string ExtractFileTitle(std::string_view path);
// From the last '.' to the end, dot included; empty for ".", ".." and names without a dot.
std::string ExtractExtension(std::string_view name);

// The program's data folder with a trailing '/', followed by name.
std::string MakeProgramFilePath(std::string_view name);
std::string GetProgramFolder();
// The user data folder ($XDG_DATA_HOME/Cantorelle) with a trailing '/', followed by name.
std::string MakeUserDataPath(std::string_view name);
// The user's documents folder with a trailing '/', created when missing; empty when the
// system names none.
std::string GetDocumentsFolder();

// Creates every folder along the path (each prefix ending before a '/', then the whole
// path); the result of the last creation (true when the folder exists afterwards).
bool CreateFolderPath(std::string_view path);
// Appends the full path of every file in folder (directories and dot entries excluded) in
// the order the system reports them; descends into each sub-folder where met when recurse.
void CollectFiles(const char* folder, std::vector<std::string>& out, bool recurse);

// Opens a file as the desktop does (an executable file is run, anything else goes to
// xdg-open) and waits for the process to end, then for the processes it started. False
// when it does not start, when its exit status is not 0, or when the wait passes
// timeoutMs; the process is then left running.
bool ShellExecuteAndWait(std::string_view file, int timeoutMs = 10 * 60 * 1000);
// Waits until every process whose parent, or whose process group, is processId has ended,
// at most timeoutMs. True when none remains.
bool WaitForChildProcesses(DWORD processId, int timeoutMs = 10 * 60 * 1000);

// UTF-8 text as Windows-1252 bytes; characters that code page lacks become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// Length units: 0 pixels, 1 inches, 2 metres; pixelsPerUnit counts pixels per inch
// (unit 1) or per metre (unit 2). Any other unit gives 0.
double ConvertUnits(double value, int from, int to, int pixelsPerUnit);
// The scanner paper sizes, index 0 to 3 (Letter, A4, Legal, Letter); 0 for other indices.
double GetPaperWidthInches(int index);
double GetPaperHeightInches(int index);
