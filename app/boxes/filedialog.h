// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace carrowick {

// Open: existing files; Save: a name to save under; Folder: an existing folder.
enum class FileDialogKind { Open, Save, Folder };

// The properties of one of the window's file dialogs, as the system dialog is given them.
struct FileDialogOptions {
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString filter;      // Qt form: "description (patterns)"
    QString defaultExt;  // the system dialog gets its first three characters
    QString initialDir;  // empty: the dialog's own choice
    QString fileName;    // preset name, as shown: the path last confirmed, or a start name
    bool multiSelect = false;
    bool mustExist = false;  // refuse names of files that do not exist
};

// Shows a dialog and returns the confirmed paths as the bytes the system uses,
// or nothing when cancelled.
class FileDialogRunner {
public:
    virtual ~FileDialogRunner() = default;
    virtual std::optional<std::vector<std::string>> run(const FileDialogOptions& options,
                                                        QWidget* parent) = 0;
};

// The program's runner: a modal Qt file dialog. It lists names as text, so a
// name that is not valid UTF-8 cannot be chosen in it (such files are dropped).
class QtFileDialogRunner final : public FileDialogRunner {
public:
    std::optional<std::vector<std::string>> run(const FileDialogOptions& options,
                                                QWidget* parent) override;
};

// One of the window's dialogs: its properties, and the path it keeps between
// openings (the first file of the last confirmed selection), as bytes; the
// system dialog is given its shown form as the preset name.
class FileDialog final {
public:
    // `options.fileName` is the start name, until a selection is confirmed.
    FileDialog(FileDialogRunner& runner, FileDialogOptions options);

    // Shows the dialog; true when the user confirmed at least one path.
    bool execute(QWidget* parent);

    const std::vector<std::string>& files() const { return m_files; }
    const std::string& fileName() const { return m_fileName; }
    FileDialogOptions& options() { return m_options; }
    const FileDialogOptions& options() const { return m_options; }

private:
    FileDialogRunner* m_runner;
    FileDialogOptions m_options;
    std::vector<std::string> m_files;
    std::string m_fileName;
};

}  // namespace carrowick
