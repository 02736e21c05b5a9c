// Small files read and written whole: the echo area's packets, held messages and side
// files. A file is replaced through a copy beside it, so that a reader finds the old
// content or the new one, never a part.
#pragma once

#include <cstdint>
#include <string>

namespace ads {

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Creates (or empties) the file and writes `bytes` to disk. 0, or the DOS error of
// the step that failed.
int WriteFileCommitted(const std::string& path, const std::string& bytes);

// Writes `bytes` at `offset` of the existing file and puts them on disk; the bytes
// before them stay as they were. 0, or the DOS error of the step that failed.
int WriteInPlaceCommitted(const std::string& path, int64_t offset, const std::string& bytes);

// The file's size; false when it cannot be had.
bool WholeFileSize(const std::string& path, int64_t& size);

// The name a file that cannot be read is set aside under, for the sysop: NAME.bad, or
// NAME.N.bad when that is taken.
std::string AsideName(const std::string& path);

// The name of the copy that ReplaceFileWhole writes first.
std::string ReplacementName(const std::string& path);

// Settles what a replace that stopped half-way left: a whole copy with no file beside
// it becomes the file, a copy beside the file is dropped (it may be half written).
void SettleReplacement(const std::string& path);

// Replaces the file (made when missing) with `bytes`: the copy written and on disk
// first, then moved into place. 0, or the DOS error of what failed: the old content
// is then as it was, or, when the move failed after the old content was deleted,
// the copy is left for SettleReplacement.
int ReplaceFileWhole(const std::string& path, const std::string& bytes);

}  // namespace ads
