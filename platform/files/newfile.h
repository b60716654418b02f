// New files that other programs may look for at the moment they appear: the mode they get, and a
// creation that shows them whole or not at all.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace files {

// The mode a new file is given: 0666 less the process's umask, as an open that creates it would.
mode_t newFileMode();

// Creates the file at host (a host path) so that it appears there whole, never over another file
// unless `replace`: it is made beside host under a name of its own (open for reading and writing,
// close-on-exec, with the mode a new file is given), handed to `prepare` through fd, and, when
// prepare gives 0, linked to host, which fails with EEXIST when a file is there (one that another
// program created meanwhile, say), or with replace renamed onto it. prepare writes or locks the
// file and may close it (setting fd to -1); the name of its own is gone afterwards, whatever
// happened. 0 or errno; fd is the file's descriptor, still open unless prepare closed it, -1 when
// it could not be made. The caller closes it. The rename and the link are renameFile and linkFile
// where they are given (a layer's file seam), else the system's.
int createWhole(const std::string& host, bool replace, int& fd, const std::function<int()>& prepare,
                int (*renameFile)(const char* from, const char* to) = nullptr,
                int (*linkFile)(const char* from, const char* to) = nullptr);

}  // namespace files
