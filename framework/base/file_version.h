// Version and checksum of a file, read from its bytes when it is a PE image
// (a Windows executable or library); any other file has neither. Files are
// read in parts, never held whole: any other file is turned away after its
// first bytes, the version reads the headers and the resources, the checksum
// reads the file in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// The "FileVersion" text of the file's version resource, for the first language
// and code page its translation table lists. `capacity` in and out: the text and
// its terminator are copied to `buffer` when the text is not empty and its length
// is less than `capacity` (true). Whenever the text is found, `capacity` becomes
// its length as the resource states it (which usually counts the terminator);
// otherwise it is left alone. False when there is no such text or it does not fit.
bool GetFileVersionString(const WStringEx& path, wchar_t* buffer, size_t& capacity);
// The same text; empty when there is none.
WStringEx GetFileVersionString(const WStringEx& path);

// The PE image checksum of the file, as the image help library computes it
// (the value that belongs in the image's checksum field). False for a file that
// cannot be read or is not a PE image.
bool GetFileChecksum(const WStringEx& path, uint32_t& checksum);

}  // namespace MRTTAV
