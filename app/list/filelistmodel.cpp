// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/list/filelistmodel.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <unordered_map>

#include "app/widgets/displaytext.h"

namespace carrowick {

namespace {

// The outcome icons, drawn here so they look the same under every style and
// icon theme: a green tick, a red cross, an amber square, a grey ring.
QIcon drawOutcomeIcon(FileOutcome outcome) {
    // The coordinates below are fixed for a 32 by 32 canvas, so changing this size means redrawing
    // every mark.
    constexpr int kSize = 32;  // drawn large, shown scaled down
    QPixmap pixmap(kSize, kSize);
    // A new pixmap's contents are undefined, and without this fill the corners round the disc
    // would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The disc spans 2 to 30 on both axes and so is centred on 16. The marks below are placed
    // round that centre.
    const QRectF disc(2, 2, kSize - 4, kSize - 4);
    // The thick pen with round ends keeps the strokes visible once the icon is scaled down.
    QPen mark(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (outcome) {
        case FileOutcome::Encoded: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2e, 0x9e, 0x44));
            p.drawEllipse(disc);
            QPainterPath tick;
            tick.moveTo(9, 16.5);
            tick.lineTo(14, 21.5);
            tick.lineTo(23, 11);
            p.setPen(mark);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
            break;
        }
        case FileOutcome::Failed:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xd0, 0x2b, 0x2b));
            p.drawEllipse(disc);
            p.setPen(mark);
            p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
            p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
            break;
        case FileOutcome::Stopped:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xe0, 0x8e, 0x0b));
            p.drawEllipse(disc);
            p.setBrush(Qt::white);
            // The square runs from 11 to 21, centred on 16. The pen is still off from drawing the
            // disc, so the square gets no outline.
            p.drawRect(QRectF(11, 11, 10, 10));
            break;
        case FileOutcome::Skipped: {
            // A blue disc with a white arrow stepping over: left as it was.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x1f, 0x5f, 0xbf));
            p.drawEllipse(disc);
            QPainterPath arrow;
            arrow.moveTo(9, 19);
            // The curve leaves (9, 19), bends upwards and ends at (22, 16), where the two short
            // lines below meet to form the arrowhead. The last line is the ground the arrow passes
            // over.
            arrow.cubicTo(11, 10, 19, 10, 22, 16);
            p.setPen(mark);
            p.setBrush(Qt::NoBrush);
            p.drawPath(arrow);
            p.drawLine(QPointF(22, 16), QPointF(22.5, 11));
            p.drawLine(QPointF(22, 16), QPointF(17.5, 16.5));
            p.drawLine(QPointF(9, 22.5), QPointF(23, 22.5));
            break;
        }
        case FileOutcome::NotRun:
            p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 3.5));
            p.setBrush(Qt::NoBrush);
            // A pen paints half its width outside the shape. The ring is therefore drawn on a
            // rectangle from 4 to 28, and its 3.5 wide stroke reaches about 2.25 to 29.75, the
            // same extent as the filled discs.
            p.drawEllipse(disc.adjusted(2, 2, -2, -2));
            break;
    }
    return QIcon(pixmap);
}

// Encoded, with a note: the green tick with a blue "i" badge at its corner.
QIcon drawNotedIcon() {
    QPixmap pixmap = drawOutcomeIcon(FileOutcome::Encoded).pixmap(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The badge fills the lower right corner, 17 to 32, and its white outline sets it off from the
    // green beneath. The dot and the stem of the "i" both centre on x = 24.5, the middle of the
    // badge.
    const QRectF badge(17, 17, 15, 15);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(0x1f, 0x5f, 0xbf));
    p.drawEllipse(badge);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(23.3, 19.8, 2.4, 2.4));
    p.drawRoundedRect(QRectF(23.4, 23.2, 2.2, 6), 1, 1);
    return QIcon(pixmap);
}

const QIcon& outcomeIcon(const FileResult& result) {
    // Indexed by the numeric value of FileOutcome, so the order here must match the enum, and a
    // new outcome needs its icon at its own position. The icons are drawn once, on the first call,
    // because a QPixmap can only be made once the GUI application exists.
    static const QIcon icons[] = {
        drawOutcomeIcon(FileOutcome::NotRun), drawOutcomeIcon(FileOutcome::Encoded),
        drawOutcomeIcon(FileOutcome::Failed), drawOutcomeIcon(FileOutcome::Stopped),
        drawOutcomeIcon(FileOutcome::Skipped)};
    static const QIcon noted = drawNotedIcon();
    // The noted icon stands for a plain success that left notes behind. Notes on any other outcome
    // do not change its icon.
    if (result.outcome == FileOutcome::Encoded && !result.notes.empty()) return noted;
    return icons[static_cast<int>(result.outcome)];
}

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {
    m_reader = new QThread(this);
    m_reader->setObjectName(QStringLiteral("WAV headers"));
    // Created without a parent because Qt refuses to move an object that has one to another
    // thread. The destructor therefore has to delete it by hand.
    m_readerContext = new QObject;
    m_readerContext->moveToThread(m_reader);
    m_reader->start();
}

FileListModel::~FileListModel() {
    // Order matters here. The flag comes first, so that a running job ends after its current file
    // instead of reading all its paths. quit() then ends the thread's event loop, and wait() makes
    // sure that no job still uses this model. Only after that can the context object be deleted
    // from this thread, since nothing runs on its own thread any more.
    m_stopReading->store(true);
    m_reader->quit();
    m_reader->wait();
    delete m_readerContext;
}

void FileListModel::readFacts(std::vector<std::string> paths) {
    if (paths.empty()) return;
    // The job runs on the reader thread because m_readerContext lives there, and queued jobs run
    // one after another in the order they were posted. It touches no member of the model: paths
    // and the stop flag are its own copies, and `this` serves only as the receiver of the results.
    QMetaObject::invokeMethod(
        m_readerContext,
        [this, paths = std::move(paths), stop = m_stopReading] {
            // In batches, so that a big folder's rows are told in a few updates.
            constexpr std::size_t kBatch = 200;
            std::vector<std::pair<std::string, WavFacts>> batch;
            for (std::size_t i = 0; i < paths.size() && !stop->load(); ++i) {
                batch.emplace_back(paths[i], wavFacts(paths[i]));
                // The second test sends the last, partly filled batch: 450 paths arrive as 200,
                // 200 and 50.
                if (batch.size() == kBatch || i + 1 == paths.size()) {
                    // Queued to the model, so takeFacts() runs on the model's thread and m_facts
                    // needs no lock. The lambda is mutable because moving out of its captured
                    // batch changes it.
                    QMetaObject::invokeMethod(
                        this,
                        [this, batch = std::move(batch)]() mutable { takeFacts(std::move(batch)); },
                        Qt::QueuedConnection);
                    // A moved-from vector may hold anything, so it is emptied before the next
                    // batch is gathered.
                    batch.clear();
                }
            }
        },
        Qt::QueuedConnection);
}

void FileListModel::takeFacts(std::vector<std::pair<std::string, WavFacts>> batch) {
    // A file that is read again, for instance because it was added twice, replaces its earlier
    // facts.
    for (auto& [path, facts] : batch) m_facts[path] = std::move(facts);
    // The facts are stored by caption, not by row, and one caption can stand in several rows. The
    // three header columns are therefore announced for the whole list. An empty list must be left
    // out, as it has no last row to name.
    if (rowCount() > 0)
        emit dataChanged(index(0, LengthColumn), index(rowCount() - 1, SizeColumn),
                         {Qt::DisplayRole, Qt::ToolTipRole});
}

// The pointer leads into m_facts. Adding other captions does not move the entry, but a later
// reading of the same file overwrites what it points to.
const WavFacts* FileListModel::facts(const std::string& caption) const {
    const auto found = m_facts.find(caption);
    return found == m_facts.end() ? nullptr : &found->second;
}

QString FileListModel::lengthText(double seconds) {
    // Rounding comes before the split, so a carry reaches the minutes: 59.6 seconds becomes 60 and
    // shows as "1:00", not "0:60". Negative lengths count as zero.
    const long long whole = std::llround(std::max(seconds, 0.0));
    // 3723 seconds gives h = 1, m = 62 % 60 = 2 and s = 3, shown as "1:02:03". Below one hour the
    // hour is dropped and the minutes are not padded, so 65 seconds shows as "1:05".
    const long long h = whole / 3600;
    const long long m = whole / 60 % 60;
    const long long s = whole % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString FileListModel::formatText(const WavFacts& facts) {
    QString channels;
    if (facts.channels == 1)
        channels = QStringLiteral("mono");
    else if (facts.channels == 2)
        channels = QStringLiteral("stereo");
    else
        channels = QStringLiteral("%1 channels").arg(facts.channels);
    // The 'g' format drops trailing zeros: 48000 gives "48", 44100 gives "44.1" and 11025 gives
    // "11.025".
    return QStringLiteral("%1 kHz, %2-bit, %3")
        .arg(QString::number(facts.rate / 1000.0, 'g', 6))
        .arg(facts.bits)
        .arg(channels);
}

QString FileListModel::sizeText(std::uint64_t bytes) {
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1e6, 0, 'f', 1);
}

std::size_t FileListModel::addSelection(const std::vector<std::string>& paths) {
    // Counted ahead of the change because beginInsertRows() must be told the exact range before
    // the list grows. With nothing accepted there is no valid range to announce, hence the early
    // return.
    const auto accepted = std::count_if(paths.begin(), paths.end(), FileList::isWavPath);
    if (accepted == 0) return 0;
    std::vector<std::string> toRead;
    std::copy_if(paths.begin(), paths.end(), std::back_inserter(toRead), FileList::isWavPath);
    // Reading may start before the rows exist. The results come back through the event loop, so on
    // the model's own thread they cannot arrive until this call has returned.
    readFacts(std::move(toRead));
    std::size_t added = 0;
    if (m_list.isSorted()) {
        // New items land all over a sorted list: one reset beats many row inserts.
        beginResetModel();
        keepMarksThrough([&] { added = m_list.addSelection(paths); });
        endResetModel();
        return added;
    }
    const int first = rowCount();
    // The range is inclusive: 3 accepted paths added to 10 rows are announced as rows 10 to 12.
    // The core list has to append exactly that many, at its end.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(accepted) - 1);
    added = m_list.addSelection(paths);
    // Keeps one entry per row, the new ones unmarked. An empty vector means that no row is marked
    // and stays empty.
    if (!m_marks.empty()) m_marks.resize(m_list.count());
    endInsertRows();
    return added;
}

void FileListModel::addFolderFiles(const std::vector<std::string>& paths, const std::string& root) {
    if (paths.empty()) return;
    readFacts(paths);
    // As in addSelection(), a sorted list is changed within a reset, since the new rows have no
    // single position, while an unsorted one grows at its end.
    if (m_list.isSorted()) {
        beginResetModel();
        keepMarksThrough([&] { m_list.addFolderFiles(paths, root); });
        endResetModel();
        return;
    }
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(paths.size()) - 1);
    m_list.addFolderFiles(paths, root);
    if (!m_marks.empty()) m_marks.resize(m_list.count());
    endInsertRows();
}

void FileListModel::append(const std::string& caption) {
    readFacts({caption});
    if (m_list.isSorted()) {
        beginResetModel();
        keepMarksThrough([&] { m_list.append(caption); });
        endResetModel();
        return;
    }
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_list.append(caption);
    if (!m_marks.empty()) m_marks.resize(m_list.count());
    endInsertRows();
}

void FileListModel::removeRows(const std::vector<std::size_t>& ascendingRows) {
    if (ascendingRows.empty()) return;
    // A reset also clears the view's selection, which no longer means anything.
    beginResetModel();
    if (!m_marks.empty()) {
        std::size_t kept = 0;
        // `next` only moves forward, which is why the rows must be ascending. Given 3 before 1, it
        // would wait at 3 and row 1 would keep its mark.
        auto next = ascendingRows.begin();
        for (std::size_t row = 0; row < m_marks.size(); ++row) {
            while (next != ascendingRows.end() && *next < row) ++next;
            if (next != ascendingRows.end() && *next == row) continue;
            m_marks[kept++] = std::move(m_marks[row]);
        }
        m_marks.resize(kept);
    }
    m_list.removeRows(ascendingRows);
    endResetModel();
}

void FileListModel::clear() {
    beginResetModel();
    m_progress.clear();
    m_list.clear();
    m_marks.clear();
    endResetModel();
}

void FileListModel::sortByCaption() {
    // An already sorted list is left alone, because a reset would cost the view its selection for
    // nothing.
    if (m_list.isSorted()) return;
    beginResetModel();
    keepMarksThrough([this] { m_list.sortByCaption(); });
    endResetModel();
}

template <typename Change>
void FileListModel::keepMarksThrough(Change change) {
    // Without marks there is nothing to carry over, and m_marks must stay empty. Callers wrap this
    // function in a model reset, as it sends no signals itself.
    if (m_marks.empty()) {
        change();
        return;
    }
    // The core list keeps rows of equal captions in the order they were added,
    // and adds after the ones it holds: the n-th row of a caption after the
    // change is the n-th before it.
    std::unordered_map<std::string, std::deque<std::optional<FileResult>>> byCaption;
    // Captions are looked up before the change, while row numbers still fit the marks. Unmarked
    // rows are queued too, or the count within a caption would slip. Rows b (failed), a (encoded),
    // b (unmarked) give b: failed, none and a: encoded. After sorting to a, b, b the marks read
    // encoded, failed, none.
    for (std::size_t row = 0; row < m_marks.size(); ++row)
        byCaption[m_list.caption(row)].push_back(std::move(m_marks[row]));
    change();
    m_marks.assign(m_list.count(), std::nullopt);
    for (std::size_t row = 0; row < m_marks.size(); ++row) {
        const auto found = byCaption.find(m_list.caption(row));
        // A row that the change has added finds no queue, or one already used up, and stays
        // unmarked.
        if (found == byCaption.end() || found->second.empty()) continue;
        m_marks[row] = std::move(found->second.front());
        found->second.pop_front();
    }
}

void FileListModel::setMark(std::size_t row, const FileResult& result) {
    if (row >= m_list.count()) return;
    // data() looks at progress before marks, so a leftover entry would keep the hint at "Encoding"
    // and hide the outcome.
    m_progress.erase(
        std::remove_if(m_progress.begin(), m_progress.end(),
                       [row](const std::pair<std::size_t, int>& p) { return p.first == row; }),
        m_progress.end());
    // The first mark of a run sizes the vector to one entry per row. Until then it takes no space.
    if (m_marks.empty()) m_marks.resize(m_list.count());
    m_marks[row] = result;
    // Only the Name column shows marks, so only that cell is announced.
    const QModelIndex at = index(static_cast<int>(row), 0);
    emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void FileListModel::clearMarks() {
    // Done before the early return, so that progress is dropped even when no row carries a mark.
    m_progress.clear();
    if (m_marks.empty()) return;
    m_marks.clear();
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0),
                         {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void FileListModel::setProgress(std::size_t row, double fraction) {
    if (row >= m_list.count()) return;
    // Clamping keeps the percentage within 0 to 100, and the cast cuts off rather than rounds:
    // 0.999 gives 99, so 100 appears only when the fraction reaches 1.
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    const auto it =
        std::find_if(m_progress.begin(), m_progress.end(),
                     [row](const std::pair<std::size_t, int>& p) { return p.first == row; });
    if (it == m_progress.end()) {
        m_progress.emplace_back(row, percent);
    } else if (it->second == percent) {
        // Calls that do not change the whole percentage stop here, which spares the view a signal
        // for every small step.
        return;
    } else {
        it->second = percent;
    }
    const QModelIndex at = index(static_cast<int>(row), 0);
    // The icon does not depend on progress, so the decoration role is left out.
    emit dataChanged(at, at, {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void FileListModel::clearMark(std::size_t row) {
    // The size test also covers the state in which no row is marked and the vector is empty.
    if (row >= m_marks.size() || !m_marks[row]) return;
    m_marks[row].reset();
    const QModelIndex at = index(static_cast<int>(row), 0);
    emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

std::vector<std::size_t> FileListModel::failedRows() const {
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < m_marks.size(); ++row)
        if (m_marks[row] && m_marks[row]->outcome == FileOutcome::Failed) rows.push_back(row);
    return rows;
}

QString FileListModel::markText(const FileResult& result, const std::string& wavPath) {
    QString text;
    switch (result.outcome) {
        case FileOutcome::Encoded:
            text = QStringLiteral("Encoded");
            break;
        case FileOutcome::Failed:
            text = QStringLiteral("Failed");
            break;
        case FileOutcome::Stopped:
            text = QStringLiteral("Stopped");
            break;
        case FileOutcome::Skipped:
            text = QStringLiteral("Skipped");
            break;
        case FileOutcome::NotRun:
            text = QStringLiteral("Not run");
            break;
    }
    // The reason may span lines, and toShownLine() makes it fit a single one. An empty reason
    // leaves the bare word, without a colon.
    if (const std::string reason = readableReason(result, wavPath); !reason.empty())
        text += QStringLiteral(": ") + toShownLine(reason);
    if (result.outcome == FileOutcome::Encoded && !result.notes.empty()) {
        // Two notes "a" and "b" give "Encoded, with 2 notes: a; b". The notes are appended after
        // arg() has run, so a "%1" inside a note is not taken for a placeholder.
        text += result.notes.size() == 1
                    ? QStringLiteral(", with a note: ")
                    : QStringLiteral(", with %1 notes: ").arg(result.notes.size());
        QStringList notes;
        for (const std::string& note : result.notes) notes << toShownLine(note);
        text += notes.join(QStringLiteral("; "));
    }
    return text;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A table has no rows below its cells, so any valid parent gets zero.
    return parent.isValid() ? 0 : static_cast<int>(m_list.count());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() < 0 || index.column() >= ColumnCount ||
        static_cast<std::size_t>(index.row()) >= m_list.count())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (index.column() != NameColumn) return factsData(m_list.caption(row), index.column(), role);
    if (role == Qt::DisplayRole) return toShownLine(m_list.caption(row));
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
        // Progress comes before the mark, so a row that is encoded again shows its percentage and
        // not how an earlier run ended.
        for (const auto& [running, percent] : m_progress)
            if (running == row) return QStringLiteral("Encoding: %1%").arg(percent);
    }
    // Covers both an empty m_marks and a row without a mark. Such a row has no icon and no
    // accessible description.
    if (row >= m_marks.size() || !m_marks[row]) {
        // The whole path, which the row may show shortened.
        if (role == Qt::ToolTipRole) return toShownLine(m_list.caption(row));
        return {};
    }
    const FileResult& mark = *m_marks[row];
    switch (role) {
        case Qt::DecorationRole:
            return outcomeIcon(mark);
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            return markText(mark, m_list.caption(row));
        default:
            return {};
    }
}

QVariant FileListModel::factsData(const std::string& caption, int column, int role) const {
    const WavFacts* known = facts(caption);
    if (!known) return {};
    // Length and Size are right-aligned so that their figures line up, while Format is text and
    // keeps the default. This comes before the damage test, so damaged rows line up with the
    // others.
    if (role == Qt::TextAlignmentRole && column != FormatColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // A damaged file (or one that cannot be read) says so where its length
    // would be, and why in the wider Format cell; both cells' hints are the
    // whole reason.
    if (!known->damaged.empty()) {
        const QString word =
            known->unreadable ? QStringLiteral("unreadable") : QStringLiteral("damaged");
        const QString why = word + QStringLiteral(": ") + toShownLine(known->damaged);
        if (column == LengthColumn) return role == Qt::DisplayRole ? word : why;
        if (column == FormatColumn)
            return role == Qt::DisplayRole ? toShownLine(known->damaged) : why;
        // The size may be known even when the header is damaged, so it is still shown. Zero bytes
        // leaves the cell empty instead of showing "0.0 MB".
        if (column == SizeColumn && role == Qt::DisplayRole && known->bytes > 0)
            return sizeText(known->bytes);
        return {};
    }
    // For an undamaged file the hint equals the cell's text, which helps when the column is too
    // narrow to show it.
    switch (column) {
        case LengthColumn:
            return lengthText(known->seconds);
        case FormatColumn:
            return formatText(*known);
        case SizeColumn:
            return sizeText(known->bytes);
        default:
            return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers get nothing, which replaces the row numbers that Qt's default would supply.
    if (orientation != Qt::Horizontal ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    switch (section) {
        case NameColumn:
            return QStringLiteral("Name");
        case LengthColumn:
            return QStringLiteral("Length");
        case FormatColumn:
            return QStringLiteral("Format");
        case SizeColumn:
            return QStringLiteral("Size");
        default:
            return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The last flag tells views that they need not ask a cell for children.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

std::vector<std::size_t> FileListModel::rowsOf(const QItemSelection& selection) {
    std::vector<std::size_t> rows;
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(static_cast<std::size_t>(row));
    // Ranges come in no set order and may cover the same row through different columns.
    // std::unique() only drops neighbouring duplicates, so sorting must come first: ranges 5 to 7,
    // 2 to 3 and 6 to 8 give 2, 3, 5, 6, 7, 8. The result is in the ascending form that
    // removeRows() expects.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace carrowick
