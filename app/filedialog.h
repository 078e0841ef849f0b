#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace carrowick {

enum class FileDialogKind { Open, Save };

// The properties of one of the window's file dialogs, as the system dialog is given them.
struct FileDialogOptions {
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString filter;      // Qt form: "description (patterns)"
    QString defaultExt;  // the system dialog gets its first three characters
    QString initialDir;  // empty: the dialog's own choice
    QString fileName;    // preset name: the path last confirmed, or a start name
    bool multiSelect = false;
    bool mustExist = false;  // refuse names of files that do not exist
};

// Shows a dialog and returns the confirmed paths, or nothing when cancelled.
class FileDialogRunner {
public:
    virtual ~FileDialogRunner() = default;
    virtual std::optional<QStringList> run(const FileDialogOptions& options, QWidget* parent) = 0;
};

// The program's runner: a modal Qt file dialog.
class QtFileDialogRunner final : public FileDialogRunner {
public:
    std::optional<QStringList> run(const FileDialogOptions& options, QWidget* parent) override;
};

// One of the window's dialogs: its properties, and the path it keeps between
// openings (the first file of the last confirmed selection).
class FileDialog final {
public:
    FileDialog(FileDialogRunner& runner, FileDialogOptions options);

    // Shows the dialog; true when the user confirmed at least one path.
    bool execute(QWidget* parent);

    const QStringList& files() const { return m_files; }
    const QString& fileName() const { return m_options.fileName; }
    FileDialogOptions& options() { return m_options; }
    const FileDialogOptions& options() const { return m_options; }

private:
    FileDialogRunner* m_runner;
    FileDialogOptions m_options;
    QStringList m_files;
};

}  // namespace carrowick
