// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/filedialog.h"

#include <QFile>
#include <QFileDialog>

#include "app/boxes/boxqueue.h"
#include "app/widgets/displaytext.h"

namespace carrowick {

namespace {

QFileDialog* makeDialog(const FileDialogOptions& options, QWidget* parent) {
    auto* dialog = new QFileDialog(parent, options.title, options.initialDir, options.filter);
#ifndef _WIN32
    // The Qt dialog looks the same on every Linux desktop and honours every
    // option below; Windows users expect Explorer's own (Quick access,
    // libraries, OneDrive), which takes them all too.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
#endif
    if (options.kind == FileDialogKind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // Only the folder of the chosen name is used and nothing is written, so
        // an existing file of that name needs no question.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else if (options.kind == FileDialogKind::Folder) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(options.multiSelect ? QFileDialog::ExistingFiles
                            : options.mustExist ? QFileDialog::ExistingFile
                                                : QFileDialog::AnyFile);
    }
    dialog->setDefaultSuffix(options.defaultExt.left(3));
    if (!options.fileName.isEmpty()) dialog->selectFile(options.fileName);
    return dialog;
}

}  // namespace

QtFileDialogRunner::QtFileDialogRunner(BoxQueue& boxes) : m_boxes(boxes) {}

void QtFileDialogRunner::open(const FileDialogOptions& options, QWidget* parent,
                              std::function<void(DialogAnswer)> done) {
    BoxQueue::Box box;
    box.make = [options](QWidget* owner) { return makeDialog(options, owner); };
    box.ended = [done](QDialog& dialog) {
        if (dialog.result() != QDialog::Accepted) return done(std::nullopt);
        std::vector<std::string> paths;
        for (const QString& path : static_cast<QFileDialog&>(dialog).selectedFiles())
            paths.push_back(fromDisplay(path));
        done(std::move(paths));
    };
    box.dismissed = [done] { done(std::nullopt); };
    m_boxes.open(parent, std::move(box));
}

FileDialog::FileDialog(FileDialogRunner& runner, FileDialogOptions options)
    : m_runner(&runner),
      m_options(std::move(options)),
      m_fileName(fromDisplay(m_options.fileName)) {}

void FileDialog::open(QWidget* parent, std::function<void()> confirmed) {
    m_runner->open(m_options, parent,
                   [this, confirmed = std::move(confirmed)](DialogAnswer answer) {
                       // A dialog that ends without a path is a cancel: nothing is kept.
                       if (!answer || answer->empty()) return;
                       m_files = std::move(*answer);
                       m_fileName = m_files.front();
                       m_options.fileName = toDisplay(m_fileName);
                       confirmed();
                   });
}

}  // namespace carrowick
