// How the file list's big operations grow: adding n files in one selection,
// sorting them, deleting every second one, and a second addition merged into
// the sorted list, at 10,000 and 100,000 files, through the core list and
// through the list view's model. Prints the times and the ratio of the two sizes.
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

#include "app/filelistmodel.h"
#include "filelist/filelist.h"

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

template <typename Run>
Times best(Run run, std::size_t n) {
    Times b = run(n);
    for (int i = 0; i < 2; ++i) {
        const Times t = run(n);
        b = {std::min(b.add, t.add), std::min(b.sort, t.sort), std::min(b.remove, t.remove),
             std::min(b.mergeAdd, t.mergeAdd)};
    }
    return b;
}

void report(const char* what, const Times& small, const Times& big) {
    const auto line = [](const char* label, const char* op, double a, double b) {
        std::printf("%-6s %-22s %10.2f ms %10.2f ms   ratio %5.1fx\n", label, op, a, b, b / a);
    };
    line(what, "add n files", small.add, big.add);
    line(what, "sort", small.sort, big.sort);
    line(what, "delete every second", small.remove, big.remove);
    line(what, "add n/10 into sorted", small.mergeAdd, big.mergeAdd);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_COLLATE, "");
    std::printf("%-6s %-22s %13s %13s   (linear: 10x, n log n: ~11.7x)\n", "", "", "n=10,000",
                "n=100,000");
    // Best of three runs each, so one cold start does not decide a ratio.
    report("core", best(runCore, 10000), best(runCore, 100000));
    report("model", best(runModel, 10000), best(runModel, 100000));
    return 0;
}
