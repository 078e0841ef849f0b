// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick::testsupport {

// Makes a folder refuse new files for as long as it lives, also to root, whom
// the mode bits do not bind: for root the folder is marked immutable instead
// (chattr +i). holds() is false when neither could be done (root on a file
// system without the flag); then the test should be skipped.
class LockedFolder final {
public:
    explicit LockedFolder(std::string folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool holds() const { return m_how != How::None; }

private:
    enum class How { None, Mode, Immutable };
    bool setImmutable(bool on) const;
    void release();

    std::string m_folder;
    How m_how = How::None;
};

}  // namespace carrowick::testsupport
