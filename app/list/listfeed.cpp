// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/list/listfeed.h"

#include <utility>

#include "app/list/filelistmodel.h"
#include "app/list/skippednotice.h"
#include "base/asciicase.h"
#include "base/paths.h"
#include "filelist/filelist.h"
#include "filelist/folderfiles.h"

namespace carrowick {

namespace {

// Leaves the starting folder out: addFolder() sets it when the dialog opens.
FileDialogOptions folderDialogOptions() {
    FileDialogOptions o;
    o.kind = FileDialogKind::Folder;
    o.title = QStringLiteral("Please select a folder of WAV files to convert");
    o.mustExist = true;
    return o;
}

// A name's extension as the drop target splits it: "wav" in any letter case.
bool isWavExtension(const std::string& extension) {
    return equalsIgnoringAsciiCase(extension, "wav");
}

}  // namespace

// The walk's three callbacks arrive on the window's thread, so the queues need no lock. The walk
// gets no QObject parent because it is a member: a parent would delete it too.
ListFeed::ListFeed(FileListModel& list, SkippedNotice& notice, FileDialogRunner& dialogs,
                   FolderWalk::Looker looker, FolderWalk::Walker walker)
    : m_list(list),
      m_notice(notice),
      m_folderDialog(dialogs, folderDialogOptions()),
      m_walk(std::move(looker), std::move(walker),
             {[this](std::vector<FolderWalk::Look> looks) { looked(std::move(looks)); },
              [this] {
                  // Speaks of the front of `m_looking`; looked() clears it once that name is
                  // answered.
                  m_firstIsWalked = true;
                  if (m_onWalkChanged) m_onWalkChanged();
              },
              [this] { ended(); }},
             nullptr) {}

void ListFeed::dropped(const std::string& fileWithPath, const std::string& extension) {
    take({fileWithPath, extension, {}});
}

// Cutting off the folders first keeps a dot in a folder's name from counting. "take.1.WAV" gives
// "WAV", while "take" and a path that ends in a separator give an empty extension.
void ListFeed::given(const std::string& fileWithPath, LeftOut leftOut) {
    // After the last separator (npos + 1 is the start), then after the last dot.
    const std::string name = fileWithPath.substr(fileWithPath.rfind(kPathSeparator) + 1);
    const std::size_t dot = name.rfind('.');
    take({fileWithPath, dot == std::string::npos ? std::string() : name.substr(dot + 1),
          std::move(leftOut)});
}

void ListFeed::addFolder(QWidget* parent, const QString& startFolder) {
    // The caller's folder counts only until the dialog holds a chosen name.
    if (m_folderDialog.fileName().empty()) m_folderDialog.options().initialDir = startFolder;
    // The extension is left empty whatever the folder is called, so a chosen folder named
    // "takes.wav" is walked and not taken as a file.
    m_folderDialog.open(parent, [this] { take({m_folderDialog.fileName(), std::string(), {}}); });
}

void ListFeed::take(Entry entry) {
    // Read before the push, which itself makes busy() true. Only the step from idle to busy is
    // told here; a name that joins a queue changes nothing about what is looked at now.
    const bool idle = !busy();
    m_waiting.push_back(std::move(entry));
    pump();
    if (idle && m_onWalkChanged) m_onWalkChanged();
}

// Sends all that waits as one look. It must not run during another, since FolderWalk::start()
// would abandon that one and its names would get no answer.
void ListFeed::pump() {
    if (m_held || m_walk.busy() || m_waiting.empty()) return;
    std::vector<FolderWalk::Name> names;
    names.reserve(m_waiting.size());
    for (const Entry& entry : m_waiting)
        names.push_back({entry.path, !isWavExtension(entry.extension)});
    m_looking = std::exchange(m_waiting, {});
    m_firstIsWalked = false;
    m_walk.start(std::move(names));
}

// A look carries no path: answers are matched to names by position alone, so `m_looking` must keep
// the exact order in which pump() sent it.
void ListFeed::looked(std::vector<FolderWalk::Look> looks) {
    for (FolderWalk::Look& look : looks) {
        if (m_looking.empty()) break;
        m_answered.push_back({std::move(m_looking.front()), std::move(look)});
        m_looking.pop_front();
    }
    // Whether the next name is a folder is not known until the walk says so.
    m_firstIsWalked = false;
    applyAnswered();
    if (m_onWalkChanged) m_onWalkChanged();
}

// The walk is no longer busy when it calls this, so pump() can start the next look straight away.
// It goes before settle(), so that names given meanwhile hold the box back and share it.
void ListFeed::ended() {
    pump();
    settle();
}

void ListFeed::applyAnswered() {
    if (m_held) return;
    bool appended = false;
    // A row of files comes in as one addition: a drop of many is one insert.
    std::vector<std::string> pending;
    while (!m_answered.empty()) {
        Answered answered = std::move(m_answered.front());
        m_answered.pop_front();
        const Entry& entry = answered.entry;
        const PathKind kind = answered.look.kind;
        const bool wavName = isWavExtension(entry.extension);
        if (kind == PathKind::Folder && !wavName) {
            // Files met before the folder go in ahead of it: "a.wav", a folder, "b.wav" make three
            // additions in that order. `appended` is updated first because appendPending() empties
            // the row.
            appended |= !pending.empty();
            appendPending(pending);
            // `|=` calls applyFolder() even when `appended` is already true; `||` would skip the
            // folder.
            appended |= applyFolder(entry.path, answered.look.files);
        } else if (wavName && kind != PathKind::Missing) {
            pending.push_back(entry.path);
        } else {
            // The box hears only of missing WAV names. A "notes.txt", missing or not, is told to
            // `leftOut` alone, if there is one.
            if (wavName) m_missing.push_back(entry.path);
            if (entry.leftOut) entry.leftOut(entry.path, leftOutReason(kind));
        }
    }
    appended |= !pending.empty();
    appendPending(pending);
    if (appended && m_onAppended) m_onAppended();
}

void ListFeed::appendPending(std::vector<std::string>& pending) {
    if (pending.empty()) return;
    if (pending.size() == 1) {
        m_list.append(pending.front());
    } else {
        m_list.addSelection(pending);
    }
    pending.clear();
}

bool ListFeed::applyFolder(const std::string& folder, const FolderFiles& files) {
    const bool appended = !files.wav.empty();
    m_list.addFolderFiles(files.wav, folder);
    m_missing.insert(m_missing.end(), files.missing.begin(), files.missing.end());
    // A reason rules out the notice for a folder without WAV files, so an unreadable folder is not
    // told of twice.
    if (!files.unreadable.empty()) {
        m_folders.push_back(folderNotice(folder, files.unreadable));
    } else if (files.wav.empty() && files.missing.empty() && files.unreadableBelow.empty()) {
        // Said only when nothing at all was found: with a folder below it
        // unread, it may hold some after all.
        m_folders.push_back(folderNotice(folder, std::string()));
    }
    for (const FolderFiles::Unreadable& below : files.unreadableBelow)
        m_folders.push_back(folderNotice(below.folder, below.reason));
    return appended;
}

void ListFeed::settle() {
    // busy() counts answers not yet in the list, so the box waits for those as well. While held,
    // the names are kept for the settle() in release().
    if (!busy() && !m_held) {
        // Told together: the box follows once the last name has come back.
        for (const std::string& path : std::exchange(m_missing, {}))
            m_notice.tellMissingLater(path);
        for (const std::string& line : std::exchange(m_folders, {})) m_notice.tellFolderLater(line);
    }
    if (m_onWalkChanged) m_onWalkChanged();
}

// Asks the queues in the order their names reach the list: answered, then looked at, then waiting.
// An answered name's kind is known, so it is judged by the test applyAnswered() uses; a waiting
// one is never called a folder.
ListFeed::Looking ListFeed::looking() const {
    if (!m_answered.empty()) {
        const Answered& next = m_answered.front();
        return {next.entry.path,
                next.look.kind == PathKind::Folder && !isWavExtension(next.entry.extension)};
    }
    if (!m_looking.empty()) return {m_looking.front().path, m_firstIsWalked};
    if (!m_waiting.empty()) return {m_waiting.front().path, false};
    return {};
}

bool ListFeed::busy() const {
    // The walk stays busy between its last answer and ended(), when all three queues may already
    // be empty.
    return m_walk.busy() || !m_waiting.empty() || !m_looking.empty() || !m_answered.empty();
}

// With a, b, c in the look and d waiting, a is dropped and b, c, d go out as a new look. If held,
// they wait for release() instead.
void ListFeed::stopWalk() {
    if (!m_walk.busy()) return;
    // Comes first, as pump() does nothing while the walk is busy.
    m_walk.abandon();
    if (!m_looking.empty()) m_looking.pop_front();
    // What the look had not answered yet is looked at again, ahead of what waits.
    m_waiting.insert(m_waiting.begin(), std::make_move_iterator(m_looking.begin()),
                     std::make_move_iterator(m_looking.end()));
    m_looking.clear();
    pump();
    settle();
}

// Leaves a look under way running: its answers gather in `m_answered`, and pump() sends no new
// one.
void ListFeed::hold() {
    m_held = true;
    if (m_onWalkChanged) m_onWalkChanged();
}

void ListFeed::release() {
    // Cleared first, since the three calls below all test it. What was answered during the hold
    // goes in before anything new is looked at, which keeps the order given.
    m_held = false;
    applyAnswered();
    pump();
    settle();
}

std::string ListFeed::leftOutReason(PathKind kind) {
    return kind == PathKind::Missing ? "no such file" : "not a .wav file";
}

}  // namespace carrowick
