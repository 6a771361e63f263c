/*
 * Opens or creates a file under a folder descriptor for appending, refusing symbolic links and
 * anything but a regular file, and hands back a blocking descriptor.
 */
#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pg {

int OpenForAppend(int folder, const std::string& name) {
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; it is cleared once the file is
    // known regular.
    const int fd =
        ::openat(folder, name.c_str(),
                 O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // EINVAL, like ELOOP from O_NOFOLLOW on a link, is what NotRegularFile recognises.
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool NotRegularFile(int error) {
    return error == ELOOP || error == EINVAL;
}

} // namespace pg
