// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace carrowick {

// The list of WAV files waiting to be encoded: captions (full paths, as the
// system gave the bytes) in display order. Each caption keeps the folder it
// came in through (Add folder…, a dropped folder, a folder given at start),
// its root, so that its MP3 can keep the tree; a file added on its own has none. Unsorted at start;
// once sorted it stays sorted, and every later addition lands in its sorted place. A sorted list
// keeps each caption's collation key beside it, made once, so sorting and merging compare keys
// instead of collating the captions afresh each time.
class FileList final {
public:
    // The extension rule of every way in: the text after the last "." of the
    // whole path (all of it when there is none) is "wav" in any letter case,
    // since recorders write "ZOOM0001.WAV".
    static bool isWavPath(const std::string& path);

    // Adds every path of a confirmed selection that passes isWavPath, in the
    // order given; returns how many were added.
    std::size_t addSelection(const std::vector<std::string>& paths);
    // Adds one caption as it is (a dropped file, already checked by the caller).
    void append(const std::string& caption);
    // Adds the files found below the folder `root`, each with that root.
    void addFolderFiles(const std::vector<std::string>& paths, const std::string& root);
    // Removes the rows listed, which must be ascending; rows past the end are ignored.
    void removeRows(const std::vector<std::size_t>& ascendingRows);
    void clear();
    // Switches to sorted mode: ascending by the locale's collation, equal
    // captions in the order they were added. A second call changes nothing.
    void sortByCaption();

    bool isSorted() const { return m_sorted; }
    bool empty() const { return m_items.empty(); }
    std::size_t count() const { return m_items.size(); }
    const std::string& caption(std::size_t index) const { return m_items.at(index); }
    const std::vector<std::string>& items() const { return m_items; }
    // The folder `index` came in through; empty when it was added on its own.
    const std::string& root(std::size_t index) const { return m_roots.at(index); }
    // One per item, in the items' order.
    const std::vector<std::string>& roots() const { return m_roots; }

private:
    // Appends `batch` to the items, each with `root`; in sorted mode merges it into place.
    void insertBatch(std::vector<std::string> batch, const std::string& root);

    std::vector<std::string> m_items;
    std::vector<std::string> m_roots;
    // m_keys[i] is the collation key of m_items[i] in sorted mode; empty unsorted.
    std::vector<std::string> m_keys;
    bool m_sorted = false;
};

// The one notice for every name an add, a drop or the command line left out
// with a reason to tell: those that do not exist (a file deleted since, a
// dangling link), up to ten of them; then one line per folder that brought
// nothing (`folders`, as folderNotice words them). Each name is one line
// (control characters shown as pictures: oneLine). Empty when both are empty.
std::string leftOutNotice(const std::vector<std::string>& missing,
                          const std::vector<std::string>& folders = {});
// The line for a folder given to the list that brought no file: "Cannot read
// <folder>: <reason>" when it could not be read, "<folder> holds no WAV
// files" when `reason` is empty.
std::string folderNotice(const std::string& folder, const std::string& reason);

// `paths` in the order a sorted list shows them: by the locale's collation,
// equal ones in the order given.
std::vector<std::string> inListOrder(std::vector<std::string> paths);

// Whether the Encode button is enabled, following every moment that changes it.
// The window asks enabled() after each event and sets the button to match.
class EncodeRule final {
public:
    bool enabled() const { return m_enabled; }

    // A confirmed add dialog, whether or not a file was appended.
    void onAddConfirmed() { m_enabled = true; }
    void onDelete(bool listIsEmpty) {
        if (listIsEmpty) m_enabled = false;
    }
    void onClear() { m_enabled = false; }
    // A dropped WAV file was appended.
    void onDropAppended() { m_enabled = true; }
    // The encoder file was accepted in its dialog.
    void onEncoderAccepted(bool listHasItems) {
        if (listHasItems) m_enabled = true;
    }

private:
    bool m_enabled = false;
};

}  // namespace carrowick
