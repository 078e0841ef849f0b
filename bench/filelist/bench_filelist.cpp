// SPDX-License-Identifier: GPL-3.0-or-later
// How the file list's big operations grow: adding n files in one selection,
// sorting them, deleting every second one, and a second addition merged into
// the sorted list, at 10,000 and 100,000 files, through the core list and
// through the list view's model. Each locale named on the command line (by
// default a real one, en_US.UTF-8, and C.UTF-8) sorts by its own collation;
// prints the median times and the ratio of the two sizes for each.
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/list/filelistmodel.h"
#include "bench/common/benchsupport.h"
#include "filelist/filelist.h"

using benchsupport::median;

namespace {

std::vector<std::string> makePaths(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> paths;
    paths.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        paths.push_back("/home/ann/Music/Album " + std::to_string(random() % 500) + "/Track " +
                        std::to_string(random()) + ".wav");
    return paths;
}

std::vector<std::size_t> everySecond(std::size_t n) {
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < n; r += 2) rows.push_back(r);
    return rows;
}

double millis(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct Times {
    double add, sort, remove, mergeAdd;
};

Times runCore(std::size_t n) {
    const auto paths = makePaths(n, 1);
    const auto more = makePaths(n / 10, 2);
    carrowick::FileList list;
    Times t{};
    t.add = millis([&] { list.addSelection(paths); });
    t.sort = millis([&] { list.sortByCaption(); });
    t.remove = millis([&] { list.removeRows(everySecond(list.count())); });
    t.mergeAdd = millis([&] { list.addSelection(more); });
    return t;
}

// The same work through the model, with a shown view that selects the rows
// to delete the way the window does.
Times runModel(std::size_t n) {
    const auto paths = makePaths(n, 1);
    const auto more = makePaths(n / 10, 2);
    carrowick::FileListModel model;
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setModel(&model);
    view.resize(480, 270);
    view.show();
    QApplication::processEvents();
    Times t{};
    t.add = millis([&] {
        model.addSelection(paths);
        QApplication::processEvents();
    });
    t.sort = millis([&] {
        model.sortByCaption();
        QApplication::processEvents();
    });
    t.remove = millis([&] {
        QItemSelection selection;
        for (int r = 0; r < model.rowCount(); r += 2)
            selection.select(model.index(r, 0), model.index(r, 0));
        view.selectionModel()->select(selection, QItemSelectionModel::Select);
        model.removeRows(carrowick::FileListModel::rowsOf(view.selectionModel()->selection()));
        QApplication::processEvents();
    });
    t.mergeAdd = millis([&] {
        model.addSelection(more);
        QApplication::processEvents();
    });
    return t;
}

constexpr int kRuns = 5;

// The median of kRuns runs for each operation, so one slow or lucky run does not decide.
template <typename Run>
Times medianOf(Run run, std::size_t n) {
    std::vector<double> add, sort, remove, mergeAdd;
    for (int i = 0; i < kRuns; ++i) {
        const Times t = run(n);
        add.push_back(t.add);
        sort.push_back(t.sort);
        remove.push_back(t.remove);
        mergeAdd.push_back(t.mergeAdd);
    }
    return {median(add), median(sort), median(remove), median(mergeAdd)};
}

void report(const char* locale, const char* what, const Times& small, const Times& big) {
    const auto line = [&](const char* op, double a, double b) {
        std::printf("%-12s %-6s %-22s %10.2f ms %10.2f ms   ratio %5.1fx\n", locale, what, op, a, b,
                    b / a);
    };
    line("add n files", small.add, big.add);
    line("sort", small.sort, big.sort);
    line("delete every second", small.remove, big.remove);
    line("add n/10 into sorted", small.mergeAdd, big.mergeAdd);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::string> locales;
    for (int i = 1; i < argc; ++i) locales.emplace_back(argv[i]);
    if (locales.empty()) locales = {"en_US.UTF-8", "C.UTF-8"};
    std::printf("%-12s %-6s %-22s %13s %13s   (median of %d; linear: 10x, n log n: ~11.7x)\n",
                "locale", "", "", "n=10,000", "n=100,000", kRuns);
    for (const std::string& locale : locales) {
        if (std::setlocale(LC_COLLATE, locale.c_str()) == nullptr) {
            std::printf("%-12s not installed, skipped\n", locale.c_str());
            continue;
        }
        report(locale.c_str(), "core", medianOf(runCore, 10000), medianOf(runCore, 100000));
        report(locale.c_str(), "model", medianOf(runModel, 10000), medianOf(runModel, 100000));
    }
    return 0;
}
