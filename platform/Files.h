#pragma once
// Files a run appends to inside the copy's folder.

#include <string>

namespace pg {

// Opens name below the folder descriptor for appending, creating it: never
// through a symbolic link (so that nothing outside the copy grows), and only
// a regular file (opened without blocking, so that a pipe under the name
// cannot hold the caller; the descriptor returned blocks). Closed on exec,
// so that the programs that open the copy are not handed it. -1 with errno
// set when it cannot; ELOOP or EINVAL for a name that is not a regular file.
int OpenForAppend(int folder, const std::string& name);
// Whether errno from OpenForAppend means the name is no regular file.
bool NotRegularFile(int error);

} // namespace pg
