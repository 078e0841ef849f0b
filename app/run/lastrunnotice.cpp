// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/lastrunnotice.h"

#include <optional>

#include "app/boxes/errorbox.h"
#include "app/boxes/messagebox.h"
#include "app/widgets/displaytext.h"
#include "encoding/runreport.h"
#include "filelist/folderfiles.h"

namespace carrowick {

void tellOfLastRun(QWidget& window, RunReport& report, const FileLooks& looks,
                   MessageBoxRunner& messages, ErrorPresenter& errors,
                   const std::function<void(const std::vector<std::string>&)>& putBack) {
    guarded(&window, errors, [&] {
        const std::optional<ReportedRun> last = report.lastRun();
        if (!last) return;
        if (const std::optional<CutShortRun> cut = cutShortRun(*last)) {
            std::vector<std::string> present;
            for (const std::string& file : cut->rest)
                if (looks.isRegularFile(file)) present.push_back(file);
            // With none of its files left there is nothing to offer: its
            // summary says what became of the run.
            if (!present.empty()) {
                messages.ask(&window,
                             toDisplay(resumeQuestion(*cut, present.size(), report.note())),
                             [&window, &report, &errors, putBack, rest = cut->rest,
                              answers = cut->answers, present](Answer answer) {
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
                                     if (!still || still->rest != rest || still->answers != answers)
                                         return;
                                     report.markAnswered(answer == Answer::Yes);
                                     if (answer == Answer::Yes) putBack(present);
                                 });
                             });
                return;
            }
        }
        // Past what fits on the screen the names give way to "and N more".
        if (const std::optional<UnshownSummary> unshown = takeUnshownSummary(report)) {
            const auto textFor = [&](std::size_t names) { return toDisplay(unshown->text(names)); };
            messages.show(
                &window, MessageKind::Warning,
                fittedText(messages, &window, MessageKind::Warning, textFor, kListedFailures));
        }
    });
}

}  // namespace carrowick
