#pragma once
// Profile entries named by a string resource holding "section\nentry\ndefault", and
// rectangles stored in them as four signed 16-bit little-endian numbers.
#include <string>

#include "base/Geometry.h"
#include "base/WinTypes.h"

// Splits string `id` into section, entry and default (a part without a further newline
// stays whole); false when the string does not exist.
bool LoadProfileKey(UINT id, std::string parts[3]);
// The stored integer; default: the third part read as a decimal number.
int GetProfileIntById(UINT id);
// Copies min(stored size, length) bytes of the binary entry; false when there is none.
bool GetProfileBinaryById(UINT id, void* dst, UINT length);
bool WriteProfileIntById(UINT id, int value);
bool WriteProfileBinaryById(UINT id, const void* data, UINT length);
// A stored rectangle (8 bytes); false when none, or when the entry is too short to hold one.
bool GetProfileRectById(UINT id, CRect* rect);
bool WriteProfileRectById(UINT id, const CRect* rect);

// The rectangle a window is restored to: the stored one cut to the work area.
CRect ClipToWorkArea(const CRect& stored, const CRect& workArea);
