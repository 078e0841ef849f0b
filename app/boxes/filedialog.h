// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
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

// The confirmed paths as the bytes the system uses, or nothing when cancelled.
using DialogAnswer = std::optional<std::vector<std::string>>;

// Opens a dialog and returns at once; nothing waits for it. `done` runs once,
// on the window's thread, when the dialog has ended (possibly before open()
// returns: a test's runner may answer at once), and never when `parent` is
// destroyed first.
class FileDialogRunner {
public:
    virtual ~FileDialogRunner() = default;
    virtual void open(const FileDialogOptions& options, QWidget* parent,
                      std::function<void(DialogAnswer)> done) = 0;
};

class BoxQueue;

// The program's runner: a window-modal Qt file dialog, taking its turn in
// `boxes` with the window's boxes (the program's end cancels it). It lists
// names as text, so a name that is not valid UTF-8 cannot be chosen in it
// (such files are dropped).
class QtFileDialogRunner final : public FileDialogRunner {
public:
    explicit QtFileDialogRunner(BoxQueue& boxes);
    void open(const FileDialogOptions& options, QWidget* parent,
              std::function<void(DialogAnswer)> done) override;

private:
    BoxQueue& m_boxes;
};

// One of the window's dialogs: its properties, and the path it keeps between
// openings (the first file of the last confirmed selection), as bytes; the
// system dialog is given its shown form as the preset name.
class FileDialog final {
public:
    // `options.fileName` is the start name, until a selection is confirmed.
    FileDialog(FileDialogRunner& runner, FileDialogOptions options);

    // Opens the dialog; `confirmed` runs once the user has confirmed at least
    // one path, which files() and fileName() then hold. A cancel keeps what was.
    void open(QWidget* parent, std::function<void()> confirmed);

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
