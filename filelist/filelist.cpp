#include "filelist/filelist.h"

#include <algorithm>
#include <iterator>

#include "base/collate.h"

namespace carrowick {

bool FileList::isWavPath(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    return extension == "wav";
}

std::size_t FileList::addSelection(const std::vector<std::string>& paths) {
    std::vector<std::string> accepted;
    std::copy_if(paths.begin(), paths.end(), std::back_inserter(accepted), isWavPath);
    const std::size_t added = accepted.size();
    insertBatch(std::move(accepted));
    return added;
}

void FileList::append(const std::string& caption) { insertBatch({caption}); }

void FileList::insertBatch(std::vector<std::string> batch) {
    if (batch.empty()) return;
    if (!m_sorted) {
        m_items.insert(m_items.end(), std::make_move_iterator(batch.begin()),
                       std::make_move_iterator(batch.end()));
        return;
    }
    // Sorting the batch and merging keeps a big addition to a big list n log n;
    // both steps are stable, so equal captions stay in the order they came.
    std::stable_sort(batch.begin(), batch.end(), CollateLess());
    const auto oldSize = static_cast<std::ptrdiff_t>(m_items.size());
    m_items.insert(m_items.end(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
    std::inplace_merge(m_items.begin(), m_items.begin() + oldSize, m_items.end(), CollateLess());
}

void FileList::removeRows(const std::vector<std::size_t>& ascendingRows) {
    // One pass: keep every item whose row is not next in the list of rows.
    auto next = ascendingRows.begin();
    std::size_t kept = 0;
    for (std::size_t row = 0; row < m_items.size(); ++row) {
        while (next != ascendingRows.end() && *next < row) ++next;
        if (next != ascendingRows.end() && *next == row) continue;
        if (kept != row) m_items[kept] = std::move(m_items[row]);
        ++kept;
    }
    m_items.resize(kept);
}

void FileList::clear() { m_items.clear(); }

void FileList::sortByCaption() {
    if (m_sorted) return;
    std::stable_sort(m_items.begin(), m_items.end(), CollateLess());
    m_sorted = true;
}

}  // namespace carrowick
