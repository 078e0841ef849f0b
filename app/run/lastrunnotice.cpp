// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/lastrunnotice.h"

#include <QObject>
#include <QWidget>
#include <mutex>
#include <optional>
#include <thread>

#include "app/boxes/errorbox.h"
#include "app/boxes/messagebox.h"
#include "app/widgets/displaytext.h"
#include "encoding/runreport.h"
#include "filelist/folderfiles.h"

namespace carrowick {

namespace {

// Offers the rest of `cut`, whose `present` files are still there.
void askAboutRest(QWidget& window, RunReport& report, MessageBoxRunner& messages,
                  ErrorPresenter& errors, const PutBack& putBack, const CutShortRun& cut,
                  const std::vector<std::string>& present,
                  const std::vector<std::string>& presentRoots) {
    messages.ask(&window, toDisplay(resumeQuestion(cut, present.size(), report.note())),
                 [&window, &report, &errors, putBack, rest = cut.rest, answers = cut.answers,
                  present, presentRoots](Answer answer) {
                     guarded(&window, errors, [&] {
                         // The program is ending (a logout) and nobody
                         // answered: the next start asks again.
                         if (answer == Answer::Dismissed) return;
                         // Another copy started beside this one asks too:
                         // the first answer counts, so the rest is never put
                         // back in two lists and encoded twice side by side.
                         const std::optional<ReportedRun> now = report.lastRun();
                         const std::optional<CutShortRun> still =
                             now ? cutShortRun(*now) : std::nullopt;
                         if (!still || still->rest != rest || still->answers != answers) return;
                         report.markAnswered(answer == Answer::Yes);
                         if (answer == Answer::Yes) putBack(present, presentRoots);
                     });
                 });
}

// The summary of a run never shown. Past what fits on the screen the names
// give way to "and N more".
void tellUnshown(QWidget& window, RunReport& report, MessageBoxRunner& messages) {
    if (const std::optional<UnshownSummary> unshown = takeUnshownSummary(report)) {
        const auto textFor = [&](std::size_t names) { return toDisplay(unshown->text(names)); };
        messages.show(
            &window, MessageKind::Warning,
            fittedText(messages, &window, MessageKind::Warning, textFor, kListedFailures));
    }
}

// Who hears the looks at a run's rest: the window's stand-in while it lives.
struct Hearer {
    std::mutex lock;
    QObject* context = nullptr;
};

}  // namespace

void tellOfLastRun(QWidget& window, RunReport& report, std::shared_ptr<const FileLooks> looks,
                   MessageBoxRunner& messages, ErrorPresenter& errors, const PutBack& putBack) {
    guarded(&window, errors, [&] {
        const std::optional<ReportedRun> last = report.lastRun();
        if (!last) return;
        if (const std::optional<CutShortRun> cut = cutShortRun(*last)) {
            // Looked at off the window's thread; told back through a stand-in
            // of the window's that goes with it.
            auto hearer = std::make_shared<Hearer>();
            hearer->context = new QObject(&window);
            QObject::connect(hearer->context, &QObject::destroyed, [hearer] {
                const std::lock_guard<std::mutex> hold(hearer->lock);
                hearer->context = nullptr;
            });
            QObject* context = hearer->context;
            std::thread([hearer, looks, cut = *cut, &window, &report, &messages, &errors, putBack,
                         context] {
                std::vector<std::string> present;
                std::vector<std::string> presentRoots;
                for (std::size_t i = 0; i < cut.rest.size(); ++i) {
                    if (!looks->isRegularFile(cut.rest[i])) continue;
                    present.push_back(cut.rest[i]);
                    presentRoots.push_back(i < cut.roots.size() ? cut.roots[i] : std::string());
                }
                const std::lock_guard<std::mutex> hold(hearer->lock);
                if (hearer->context == nullptr) return;
                QMetaObject::invokeMethod(
                    context,
                    [&window, &report, &messages, &errors, putBack, cut, present, presentRoots,
                     context] {
                        context->deleteLater();
                        guarded(&window, errors, [&] {
                            // A run begun meanwhile, or an answer from another
                            // copy: the rest is no longer this start's to offer.
                            const std::optional<ReportedRun> now = report.lastRun();
                            const std::optional<CutShortRun> still =
                                now ? cutShortRun(*now) : std::nullopt;
                            if (!still || still->rest != cut.rest || still->answers != cut.answers)
                                return;
                            if (!present.empty()) {
                                askAboutRest(window, report, messages, errors, putBack, cut,
                                             present, presentRoots);
                                return;
                            }
                            // With none of its files left there is nothing to
                            // offer: its summary says what became of the run.
                            tellUnshown(window, report, messages);
                        });
                    },
                    Qt::QueuedConnection);
            }).detach();
            return;
        }
        tellUnshown(window, report, messages);
    });
}

}  // namespace carrowick
