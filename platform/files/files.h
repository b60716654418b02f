// Windows-style paths on the host file system, whole-file reads, and the clock.
//
// Inside the program paths are Windows paths: "\" separates folders, a leading "\" is the root,
// and a name is found whatever its case. On the host both "\" and "/" separate, a drive prefix
// such as "C:" is dropped, "." and ".." are resolved by the text before any name is looked up,
// a component that does not exist as written is looked up case-blind (a to z) in its folder, and
// a new file is created with the name as given. A path running down the executable's own folder
// finds that folder even where a sibling differs from it only in case.
#pragma once

#include <time.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/runtime/value.h"

namespace files {

// The host path a Windows-style path names. Components that are found keep the host's spelling;
// the first one that is not found, and everything after it, stay as written. "" when the path
// names no file: an empty text, or one holding a NUL. *asWritten tells whether every component
// was found spelled as written: such a result stays what the path names while the file is there.
std::string hostPath(const std::string& path, bool* asWritten = nullptr);
bool fileExists(const std::string& path);
// Reads a whole regular file of at most limit bytes; false when it cannot be read, is no regular
// file (a folder, a FIFO, a device), is larger, or is reached through a link that the link rule
// does not follow (platform/runtime/linkrule.h).
constexpr std::size_t kWholeFileLimit = 1 << 20;
bool readWholeFile(const std::string& path, std::string& out, std::size_t limit = kWholeFileLimit);

// The clock: local date and time, read from the system's real-time clock, or from the instant a
// test gives (seconds and nanoseconds since the epoch; an empty function restores the system's).
void setInstant(std::function<struct timespec()> instant);
// Today's date as "mm/dd/yy".
std::string dateText();
// The time of day as "hh:mm:ss", 24-hour clock.
std::string timeText();
// Seconds since local midnight, with fractions.
double secondsSinceMidnight();
// Today's date as a date value.
rt::Date today();

// Julian day number of a date of the Gregorian calendar, and back (the run time's).
using rt::civilDate;
using rt::julianDay;

}  // namespace files
