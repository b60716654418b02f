// A look at a shared object before it is opened: the dynamic loader maps its segments as the
// header describes them, and a file cut short then faults (SIGBUS) when the missing pages are
// touched, long after dlopen has returned.
#pragma once

#include <string>

namespace gui {

// What makes the file at path unfit to be opened on this machine ("" when nothing does): an ELF
// header that is not a shared object for this machine, or program headers or a loadable segment
// that end past the end of the file. A file that cannot be read at all is left to dlopen to tell.
std::string moduleFileFault(const std::string& path);

}  // namespace gui
