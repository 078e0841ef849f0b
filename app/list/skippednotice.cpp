// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/list/skippednotice.h"

#include <QTimer>
#include <QWidget>
#include <utility>

#include "app/boxes/errorbox.h"
#include "app/boxes/messagebox.h"
#include "app/widgets/displaytext.h"
#include "filelist/filelist.h"

namespace carrowick {

// Gathers left-out names that arrive one by one and shows them in a single box. The first to
// arrive starts a zero-length timer; those that follow before it fires join the same lists, which
// tell() then receives whole. The window owns this object, so a timer still pending ends with it.
SkippedNotice::SkippedNotice(QWidget& window, MessageBoxRunner& messages, ErrorPresenter& errors)
    : QObject(&window), m_window(window), m_messages(messages), m_errors(errors) {}

void SkippedNotice::tell(std::vector<std::string> missing, std::vector<std::string> folders) {
    if (missing.empty() && folders.empty()) return;
    m_messages.show(&m_window, MessageKind::Information,
                    toDisplay(leftOutNotice(missing, folders)));
}

void SkippedNotice::tellMissingLater(const std::string& path) {
    // Must come before the push, since schedule() takes a non-empty list to mean that a box is
    // already due.
    schedule();
    m_missing.push_back(path);
}

void SkippedNotice::tellFolderLater(const std::string& line) {
    schedule();
    m_folders.push_back(line);
}

void SkippedNotice::schedule() {
    if (!m_missing.empty() || !m_folders.empty()) return;
    QTimer::singleShot(0, this, [this] {
        // Both lists are emptied before the box opens, so a name arriving while it is open
        // schedules another.
        guarded(&m_window, m_errors,
                [this] { tell(std::exchange(m_missing, {}), std::exchange(m_folders, {})); });
    });
}

}  // namespace carrowick
