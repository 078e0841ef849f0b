#include "app/filelistmodel.h"

#include <QFile>
#include <algorithm>

namespace carrowick {

std::size_t FileListModel::addSelection(const std::vector<std::string>& paths) {
    const auto accepted = std::count_if(paths.begin(), paths.end(), FileList::isWavPath);
    if (accepted == 0) return 0;
    if (m_list.isSorted()) {
        // New items land all over a sorted list: one reset beats many row inserts.
        beginResetModel();
        const std::size_t added = m_list.addSelection(paths);
        endResetModel();
        return added;
    }
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(accepted) - 1);
    const std::size_t added = m_list.addSelection(paths);
    endInsertRows();
    return added;
}

void FileListModel::append(const std::string& caption) {
    if (m_list.isSorted()) {
        beginResetModel();
        m_list.append(caption);
        endResetModel();
        return;
    }
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_list.append(caption);
    endInsertRows();
}

void FileListModel::removeRows(const std::vector<std::size_t>& ascendingRows) {
    if (ascendingRows.empty()) return;
    // A reset also clears the view's selection, which no longer means anything.
    beginResetModel();
    m_list.removeRows(ascendingRows);
    endResetModel();
}

void FileListModel::clear() {
    beginResetModel();
    m_list.clear();
    endResetModel();
}

void FileListModel::sortByCaption() {
    if (m_list.isSorted()) return;
    beginResetModel();
    m_list.sortByCaption();
    endResetModel();
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_list.count());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.column() != 0 ||
        static_cast<std::size_t>(index.row()) >= m_list.count())
        return {};
    return toDisplay(m_list.caption(static_cast<std::size_t>(index.row())));
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 0)
        return QStringLiteral("Name");
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

std::vector<std::size_t> FileListModel::rowsOf(const QItemSelection& selection) {
    std::vector<std::size_t> rows;
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(static_cast<std::size_t>(row));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QString FileListModel::toDisplay(const std::string& caption) {
    return QFile::decodeName(QByteArray::fromStdString(caption));
}

std::string FileListModel::fromDisplay(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace carrowick
