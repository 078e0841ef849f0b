// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/filelist.h"

#include <algorithm>
#include <iterator>

#include "base/asciicase.h"
#include "base/collate.h"
#include "base/oneline.h"

namespace carrowick {

namespace {

// Keeps the list of files as parallel arrays, where one row is a path in m_items, the folder it
// was added through in m_roots and, once the list is sorted, its collation key in m_keys. The
// adding methods all end in insertBatch(), which appends until sortByCaption() has run and from
// then on puts new files at their sorted places. Whatever adds, moves or removes a row must do so
// in each array alike. The free functions order paths the same way and word the notices about
// files and folders that were not added.
std::vector<std::string> collationKeys(const std::vector<std::string>& captions) {
    std::vector<std::string> keys;
    keys.reserve(captions.size());
    for (const std::string& caption : captions) keys.push_back(collationKey(caption));
    return keys;
}

// The positions of `keys` in ascending order, equal keys in the order they stand.
std::vector<std::size_t> stableOrder(const std::vector<std::string>& keys) {
    // Each entry is the old position of what belongs there: keys "b", "a", "b" give 1, 0, 2. The
    // strings stay where they are, so callers can move several arrays by the one order.
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

}  // namespace

bool FileList::isWavPath(const std::string& path) {
    const auto dot = path.rfind('.');
    // Without a dot the whole path is compared, so a bare "wav" passes too. Only the text is
    // looked at, not the disk.
    const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    return equalsIgnoringAsciiCase(extension, "wav");
}

std::string leftOutNotice(const std::vector<std::string>& missing,
                          const std::vector<std::string>& folders) {
    constexpr std::size_t kNamesShown = 10;
    std::string text;
    if (!missing.empty()) {
        text += missing.size() == 1
                    ? std::string("1 file was not added: it does not exist:")
                    : std::to_string(missing.size()) + " files were not added: they do not exist:";
        for (std::size_t i = 0; i < missing.size() && i < kNamesShown; ++i)
            text += "\n" + oneLine(missing[i]);
        if (missing.size() > kNamesShown)
            text += "\nand " + std::to_string(missing.size() - kNamesShown) + " more";
    }
    if (!folders.empty()) {
        // The blank line is needed only after a part about missing files. The first folder line
        // then adds no line break of its own, and with both lists empty the result is empty.
        if (!text.empty()) text += "\n\n";
        for (std::size_t i = 0; i < folders.size() && i < kNamesShown; ++i)
            text += (i == 0 ? "" : "\n") + oneLine(folders[i]);
        if (folders.size() > kNamesShown)
            text += "\nand " + std::to_string(folders.size() - kNamesShown) + " more folders";
    }
    return text;
}

std::string folderNotice(const std::string& folder, const std::string& reason) {
    if (reason.empty()) return folder + " holds no WAV files";
    return "Cannot read " + folder + ": " + reason;
}

std::vector<std::string> inListOrder(std::vector<std::string> paths) {
    const std::vector<std::size_t> order = stableOrder(collationKeys(paths));
    std::vector<std::string> sorted;
    sorted.reserve(paths.size());
    // Each position occurs once in `order`, so no path is moved from twice.
    for (const std::size_t i : order) sorted.push_back(std::move(paths[i]));
    return sorted;
}

std::size_t FileList::addSelection(const std::vector<std::string>& paths) {
    std::vector<std::string> accepted;
    std::copy_if(paths.begin(), paths.end(), std::back_inserter(accepted), isWavPath);
    // Counted before the move, which leaves `accepted` without a size to rely on. Paths that are
    // not WAV files are dropped, and repeated ones are kept and counted.
    const std::size_t added = accepted.size();
    insertBatch(std::move(accepted), std::string());
    return added;
}

void FileList::append(const std::string& caption) { insertBatch({caption}, std::string()); }

void FileList::addFolderFiles(const std::vector<std::string>& paths, const std::string& root) {
    insertBatch(paths, root);
}

void FileList::insertBatch(std::vector<std::string> batch, const std::string& root) {
    if (batch.empty()) return;
    if (!m_sorted) {
        // Room is made before the items go in, so that the resize below needs no reallocation.
        // That resize gives `root` to the new rows alone, which holds only while both arrays were
        // equally long before. Keys are left to sortByCaption().
        m_roots.reserve(m_roots.size() + batch.size());
        m_items.insert(m_items.end(), std::make_move_iterator(batch.begin()),
                       std::make_move_iterator(batch.end()));
        m_roots.resize(m_items.size(), root);
        return;
    }
    std::vector<std::string> keys = collationKeys(batch);
    if (batch.size() == 1) {
        // One dropped file: after the last equal caption, like the merge below.
        // Room first, so the two inserts cannot fail half-way.
        m_items.reserve(m_items.size() + 1);
        m_roots.reserve(m_roots.size() + 1);
        m_keys.reserve(m_keys.size() + 1);
        // The search comes after the reserves, and m_keys is changed last, so `at` is still valid
        // when the key goes in.
        const auto at = std::upper_bound(m_keys.begin(), m_keys.end(), keys.front());
        const auto row = at - m_keys.begin();
        m_items.insert(m_items.begin() + row, std::move(batch.front()));
        m_roots.insert(m_roots.begin() + row, root);
        m_keys.insert(at, std::move(keys.front()));
        return;
    }
    // Sorting the batch and merging keeps a big addition to a big list n log n;
    // both steps are stable, so equal captions stay in the order they came.
    const std::vector<std::size_t> order = stableOrder(keys);
    std::vector<std::string> items;
    std::vector<std::string> roots;
    std::vector<std::string> mergedKeys;
    items.reserve(m_items.size() + batch.size());
    roots.reserve(m_items.size() + batch.size());
    mergedKeys.reserve(m_items.size() + batch.size());
    std::size_t old = 0;
    const auto takeOld = [&] {
        items.push_back(std::move(m_items[old]));
        roots.push_back(std::move(m_roots[old]));
        mergedKeys.push_back(std::move(m_keys[old]));
        ++old;
    };
    // With old keys a, c and a batch c, b, the batch is taken as b, c: a goes before b, then the
    // old c before the new one, giving a, b, c, c.
    for (const std::size_t next : order) {
        // Existing items go first among equals.
        while (old < m_items.size() && !(keys[next] < m_keys[old])) takeOld();
        items.push_back(std::move(batch[next]));
        roots.push_back(root);
        mergedKeys.push_back(std::move(keys[next]));
    }
    while (old < m_items.size()) takeOld();
    // By now every old row has been moved out, so the members hold only emptied strings until all
    // three are replaced.
    m_items = std::move(items);
    m_roots = std::move(roots);
    m_keys = std::move(mergedKeys);
}

void FileList::removeRows(const std::vector<std::size_t>& ascendingRows) {
    // One pass: keep every item whose row is not next in the list of rows.
    auto next = ascendingRows.begin();
    // `kept` is where the next surviving row goes. Removing rows 1 and 3 of five moves row 2 to 1
    // and row 4 to 2, and the arrays are cut to 3.
    std::size_t kept = 0;
    for (std::size_t row = 0; row < m_items.size(); ++row) {
        while (next != ascendingRows.end() && *next < row) ++next;
        // `next` stays put on a match and is moved on at the next row, so a repeated row does no
        // harm and one past the end is ignored. A row out of ascending order would be missed.
        if (next != ascendingRows.end() && *next == row) continue;
        // Rows before the first removed one are already in place, and this keeps a string from
        // being moved onto itself.
        if (kept != row) {
            m_items[kept] = std::move(m_items[row]);
            m_roots[kept] = std::move(m_roots[row]);
            if (m_sorted) m_keys[kept] = std::move(m_keys[row]);
        }
        ++kept;
    }
    m_items.resize(kept);
    m_roots.resize(kept);
    if (m_sorted) m_keys.resize(kept);
}

// m_sorted stays as it is, so a list sorted before goes on placing new files in order after it is
// emptied.
void FileList::clear() {
    m_items.clear();
    m_roots.clear();
    m_keys.clear();
}

void FileList::sortByCaption() {
    // insertBatch() and removeRows() keep a sorted list sorted, so there is nothing to do a second
    // time.
    if (m_sorted) return;
    std::vector<std::string> keys = collationKeys(m_items);
    std::vector<std::string> items;
    std::vector<std::string> roots;
    std::vector<std::string> sortedKeys;
    items.reserve(m_items.size());
    roots.reserve(m_items.size());
    sortedKeys.reserve(m_items.size());
    for (const std::size_t index : stableOrder(keys)) {
        items.push_back(std::move(m_items[index]));
        roots.push_back(std::move(m_roots[index]));
        sortedKeys.push_back(std::move(keys[index]));
    }
    m_items = std::move(items);
    m_roots = std::move(roots);
    m_keys = std::move(sortedKeys);
    // Set last, once m_keys matches m_items row for row: insertBatch() and removeRows() rely on
    // the keys as soon as this is true.
    m_sorted = true;
}

}  // namespace carrowick
