#pragma once

#include <QAbstractTableModel>
#include <QItemSelection>
#include <cstddef>
#include <string>
#include <vector>

#include "filelist/filelist.h"

namespace carrowick {

// The file list as the list view sees it: one column "Name" over the core list.
// Every change goes through here so the view hears of it.
class FileListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    const FileList& list() const { return m_list; }

    std::size_t addSelection(const std::vector<std::string>& paths);
    void append(const std::string& caption);
    void removeRows(const std::vector<std::size_t>& ascendingRows);
    void clear();
    void sortByCaption();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The rows a view's selection covers, ascending, each once. Walks the
    // selection's ranges: QItemSelectionModel::selectedRows() is quadratic in them.
    static std::vector<std::size_t> rowsOf(const QItemSelection& selection);

    // A caption's bytes as the view shows them, and a dialog's path as the list keeps it.
    static QString toDisplay(const std::string& caption);
    static std::string fromDisplay(const QString& path);

private:
    FileList m_list;
};

}  // namespace carrowick
