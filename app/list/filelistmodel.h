// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QItemSelection>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/wavlength.h"
#include "encoding/runoutcome.h"
#include "filelist/filelist.h"

class QThread;

namespace carrowick {

// The file list as the list view sees it: the columns "Name", "Length",
// "Format" and "Size" over the core list. The last three come from each WAV's
// header, read on a thread of the model's own as names come in; until a file's
// header is read its cells are empty, and a damaged one says why in its Length
// cell.
// Every change goes through here so the view hears of it. After a run each row
// carries a mark, how its file's encoding ended: an icon before the caption,
// and the outcome with its reason as the row's hint and accessible
// description. A row keeps its mark through adding, deleting and sorting; a
// row without a mark has its whole path as its hint. A row shows its caption
// on one line (toShownLine); the list keeps it as it is.
class FileListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, LengthColumn, FormatColumn, SizeColumn, ColumnCount };

    explicit FileListModel(QObject* parent = nullptr);
    ~FileListModel() override;
    FileListModel(const FileListModel&) = delete;
    FileListModel& operator=(const FileListModel&) = delete;

    // What the header of `caption` said; nothing until it has been read.
    const WavFacts* facts(const std::string& caption) const;
    // "1:05" or "1:02:03"; "48 kHz, 24-bit, stereo"; "12.3 MB" (millions of bytes).
    static QString lengthText(double seconds);
    static QString formatText(const WavFacts& facts);
    static QString sizeText(std::uint64_t bytes);

    const FileList& list() const { return m_list; }

    std::size_t addSelection(const std::vector<std::string>& paths);
    void append(const std::string& caption);
    // The files found below the folder `root`, which they keep as their root.
    void addFolderFiles(const std::vector<std::string>& paths, const std::string& root);
    void removeRows(const std::vector<std::size_t>& ascendingRows);
    void clear();
    void sortByCaption();

    // Marks `row` with how its file's run ended; rows past the end are ignored.
    void setMark(std::size_t row, const FileResult& result);
    // Takes every mark away, before a new run.
    void clearMarks();
    // Takes the mark of `row` away, before a run of some rows.
    void clearMark(std::size_t row);
    // How far the file of `row` is while it is encoded, 0 to 1: its hint and
    // description say "Encoding: 40%" until its mark comes.
    void setProgress(std::size_t row, double fraction);
    // The rows whose file failed in the last run, ascending.
    std::vector<std::size_t> failedRows() const;
    // The text of a mark: "Encoded", "Encoded, with a note: <note>" (an icon
    // of its own), "Failed: <reason>", "Stopped", "Skipped: an MP3 is already
    // there", "Not run".
    // A failed file's reason is the one a person reads beside `wavPath`.
    static QString markText(const FileResult& result, const std::string& wavPath = {});

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The rows a view's selection covers, ascending, each once. Walks the
    // selection's ranges: QItemSelectionModel::selectedRows() is quadratic in them.
    static std::vector<std::size_t> rowsOf(const QItemSelection& selection);

private:
    // Runs a change of the core list that may move rows, and moves the marks
    // with them.
    template <typename Change>
    void keepMarksThrough(Change change);

    // Hands `paths` to the reading thread; their facts come back in batches.
    void readFacts(std::vector<std::string> paths);
    void takeFacts(std::vector<std::pair<std::string, WavFacts>> batch);
    QVariant factsData(const std::string& caption, int column, int role) const;

    FileList m_list;
    QThread* m_reader = nullptr;
    QObject* m_readerContext = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stopReading = std::make_shared<std::atomic<bool>>(false);
    // By caption, so that they follow their rows through sorting and deleting.
    std::unordered_map<std::string, WavFacts> m_facts;
    // One entry per row once any row is marked; empty while none is.
    std::vector<std::optional<FileResult>> m_marks;
    // The rows being encoded, and how far each is, in percent.
    std::vector<std::pair<std::size_t, int>> m_progress;
};

}  // namespace carrowick
