// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/lockedfolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace carrowick::testsupport {

// Takes away write access by mode bits for an ordinary user, or by the immutable flag for root,
// then tries to create a file to see whether the folder really refuses it. m_how records which
// change was made, so release() undoes that one alone, and setting it back to None makes a second
// release() harmless.
LockedFolder::LockedFolder(std::string folder) : m_folder(std::move(folder)) {
    if (geteuid() != 0) {
        if (chmod(m_folder.c_str(), 0555) == 0) m_how = How::Mode;
    } else if (setImmutable(true)) {
        m_how = How::Immutable;
    }
    // A check that it holds: no new file may be made.
    const std::string probe = m_folder + "/.locked-probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        release();
    }
}

LockedFolder::~LockedFolder() { release(); }

void LockedFolder::release() {
    if (m_how == How::Mode) chmod(m_folder.c_str(), 0755);
    if (m_how == How::Immutable) setImmutable(false);
    m_how = How::None;
}

bool LockedFolder::setImmutable(bool on) const {
    const int fd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The flags are read first and written back with one bit changed, since the set call
        // replaces the whole word.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

}  // namespace carrowick::testsupport
