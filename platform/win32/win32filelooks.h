// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "filelist/folderfiles.h"

namespace carrowick {

// The looks at names and folders on Windows: a name's attributes, the file a
// link or junction leads to, and a folder read with FindFirstFileExW(). Names
// are UTF-8 here and UTF-16 to the system.
class Win32FileLooks final : public FileLooks {
public:
    Result<> readFolder(const std::string& folder, const EachEntry& each) const override;

protected:
    PathKind kindOf(const std::string& path) const override;
    bool regularFile(const std::string& path) const override;
};

// The one the program shares between the window and its walks' threads; a
// walk's thread holds it as long as it runs.
std::shared_ptr<const FileLooks> systemFileLooks();

}  // namespace carrowick
