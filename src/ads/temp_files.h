// Temporary files of the ads directory: a file being written under another name
// before it is moved into place. One that a failed write leaves is removed on the way
// out; those that dead nodes left are removed at start-up.
#pragma once

#include <string>

namespace ads {

// `name` is being written: an end of the program before TempFileDone removes it.
void TempFileBegun(const std::string& name);
// `name` has been moved into place or removed.
void TempFileDone(const std::string& name);

// `<name>.<id>`: this process's file beside `name`, written and then moved into place.
// A later start removes one left by a process that has gone.
std::string ProcessTempName(const std::string& name);

// Tests: forget the files begun, without touching them.
void ForgetTempFiles();

// At start-up: the rewrite files of the categories (`<stem>.TMP`, `<stem>.OLD`; only
// the holder of the AdsLock writes them, so they are removed under it), and the
// `reader.dat.<id>` and `date.dat.<id>` of processes that are gone.
void RemoveLeftOverTempFiles();

}  // namespace ads
