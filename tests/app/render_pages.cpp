// Renders each page of a real main window to a PNG, so the layout can be
// looked at: render_pages <folder> writes files.png, settings.png, about.png.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <cstdio>

#include "app/Unit1.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/windowservices.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_pages <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) return 1;
    carrowick::ScriptedDialogRunner dialogs;
    dialogs.pushAnswer({QStringLiteral("/music/b.wav"), QStringLiteral("/music/a.wav")});
    carrowick::RecordingBatchPlatform batch;
    carrowick::FakePlayer player;
    QStringList errors;
    carrowick::RecordingErrors errorBox(errors);
    carrowick::TMain window(carrowick::windowServices(dialogs, batch, player, errorBox));
    window.Add1Click();
    window.show();
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    if (!pages) return 1;
    const char* names[] = {"files.png", "settings.png", "about.png"};
    for (int page = 0; page < 3; ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        if (!window.grab().save(QDir(folder).filePath(QString::fromLatin1(names[page])))) return 1;
    }
    return 0;
}
