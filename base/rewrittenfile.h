// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace carrowick {

// A small file written again and again under one name, as a record never read
// back (an encoder slot's batch file). The first write puts a new file in
// place of whatever stood at the name, as replaceFileAtomically() does: a link
// planted there is replaced, never written through. Later writes rewrite that
// same file through the descriptor kept open, as long as the name still leads
// to it and to nothing else (no second name); when it does not (the file was
// removed, renamed, replaced by a link or linked elsewhere) a new one is put in
// place again. A file made and dropped for each of thousands of short files
// costs the file system far more than the write (ext4 steps over every inode
// freed moments ago to find a new one).
//
// On Windows every write puts a new file in place.
class RewrittenFile final {
public:
    explicit RewrittenFile(std::string path);
    ~RewrittenFile();
    RewrittenFile(const RewrittenFile&) = delete;
    RewrittenFile& operator=(const RewrittenFile&) = delete;

    const std::string& path() const { return m_path; }
    // Makes `bytes` the file's whole content. False with errno set on failure.
    bool write(std::string_view bytes);

private:
    std::string m_path;
    int m_fd = -1;  // the file put in place last, while it may be rewritten
};

}  // namespace carrowick
