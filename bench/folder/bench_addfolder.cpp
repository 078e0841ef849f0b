// SPDX-License-Identifier: GPL-3.0-or-later
// How long "Add folder…" takes on a big tree: a tree of n empty WAV files
// (100 folders of recordings, each with a folder of takes below it, and a few
// other files), added through the window's folder feed into a list shown in a
// list view, unsorted and sorted, at 10,000 and 100,000 files, and the same
// files dropped on an unsorted list. Prints the median of five rounds of
// each, the walk of the tree alone, and the ratio of the two sizes. The time
// runs from the choice (or the drop) to the files in the list, the look on its
// own thread included.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/boxes/errorbox.h"
#include "app/boxes/filedialog.h"
#include "app/boxes/messagebox.h"
#include "app/list/filelistmodel.h"
#include "app/list/listfeed.h"
#include "app/list/skippednotice.h"
#include "app/widgets/displaytext.h"
#include "bench/common/benchsupport.h"
#include "filelist/folderfiles.h"
#include "platform/posix/posixfilelooks.h"

using benchsupport::median;

namespace {

class OneFolder final : public carrowick::FileDialogRunner {
public:
    std::string folder;
    void open(const carrowick::FileDialogOptions&, QWidget*,
              std::function<void(carrowick::DialogAnswer)> done) override {
        done(std::vector<std::string>{folder});
    }
};

class NoBoxes final : public carrowick::MessageBoxRunner {
public:
    void show(QWidget*, carrowick::MessageKind, const QString&,
              std::function<void()> closed) override {
        if (closed) closed();
    }
    void ask(QWidget*, const QString&, std::function<void(carrowick::Answer)> answered) override {
        answered(carrowick::Answer::No);
    }
    void dismiss() override {}
    void countdown(QWidget*, const QString&, int,
                   std::function<void(carrowick::CountdownEnd)> ended) override {
        ended(carrowick::CountdownEnd::Cancel);
    }
    void waitForOtherRuns(QWidget*, const QString&, std::function<bool()>,
                          std::function<void(carrowick::WaitEnd)> ended) override {
        ended(carrowick::WaitEnd::Cancel);
    }
};

class NoErrors final : public carrowick::ErrorPresenter {
public:
    void present(QWidget*, const QString&) override {}
};

double millis(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A shown list and what feeds it, as the window has them.
struct ShownList {
    ShownList() {
        view.setModel(&model);
        window.show();
    }
    // Until every name given has been looked at and its files are listed.
    void settle() {
        while (feed.busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();  // the view lays out and paints
    }

    QWidget window;
    QTreeView view{&window};
    carrowick::FileListModel model;
    NoBoxes boxes;
    NoErrors errors;
    carrowick::SkippedNotice notice{window, boxes, errors};
    OneFolder dialogs;
    carrowick::ListFeed feed{model, notice, dialogs,
                             carrowick::FolderWalk::looker(carrowick::systemFileLooks()),
                             carrowick::FolderWalk::walker(carrowick::systemFileLooks())};
};

// n WAV files: per folder of recordings, 80 of them and 20 takes in a folder
// below, beside a text file and one name in capitals (left out).
bool makeTree(const QString& root, int n) {
    for (int folder = 0; folder < n / 100; ++folder) {
        const QString dir = root + QStringLiteral("/Session %1").arg(folder);
        if (!QDir().mkpath(dir + QStringLiteral("/takes"))) return false;
        for (int i = 0; i < 100; ++i) {
            QFile f(i < 80 ? dir + QStringLiteral("/Track %1.wav").arg(i)
                           : dir + QStringLiteral("/takes/Take %1.wav").arg(i));
            if (!f.open(QIODevice::WriteOnly)) return false;
        }
        QFile(dir + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
        QFile(dir + QStringLiteral("/OLD.WAV")).open(QIODevice::WriteOnly);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_COLLATE, "");
    std::printf("collation: %s\n", std::setlocale(LC_COLLATE, nullptr));
    std::vector<double> medians;
    for (const int n : {10000, 100000}) {
        QTemporaryDir root;
        if (!root.isValid() || !makeTree(root.path(), n)) return 1;
        const std::string folder = carrowick::fromDisplay(root.path());
        std::vector<double> walk, unsorted, sorted, dropped;
        std::size_t found = 0;
        for (int round = 0; round < 5; ++round) {
            std::vector<std::string> files;
            walk.push_back(millis([&] {
                const std::atomic<bool> going{false};
                files = carrowick::wavFilesBelow(*carrowick::systemFileLooks(), folder, going).wav;
                found = files.size();
            }));
            for (const bool sortFirst : {false, true}) {
                ShownList list;
                list.dialogs.folder = folder;
                if (sortFirst) list.model.sortByCaption();
                const double ms = millis([&] {
                    // The walk runs on a thread of its own; its files come
                    // back through the event loop.
                    list.feed.addFolder(&list.window, QString());
                    list.settle();
                });
                (sortFirst ? sorted : unsorted).push_back(ms);
                if (list.model.rowCount() != n) return 1;
            }
            // The same files dropped one by one, as a file manager hands over
            // a selection: each is looked at on the walk's thread too.
            ShownList list;
            dropped.push_back(millis([&] {
                for (const std::string& file : files) list.feed.dropped(file, "wav");
                list.settle();
            }));
            if (list.model.rowCount() != n) return 1;
        }
        std::printf(
            "%6d files (%zu found): walk %7.1f ms, added unsorted %7.1f ms, sorted %7.1f ms, "
            "dropped one by one %7.1f ms\n",
            n, found, median(walk), median(unsorted), median(sorted), median(dropped));
        medians.push_back(median(sorted));
    }
    std::printf("ratio of 100,000 to 10,000 (sorted): %.1f\n", medians[1] / medians[0]);
    return 0;
}
