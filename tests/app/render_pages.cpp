// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a real main window to PNG files, so the layout can be looked at:
// render_pages <folder> writes files.png, settings.png and about.png (the
// three pages), empty.png (the list page before any file is added), menu.png
// (the list's context menu), running.png (the list page during a run),
// variable.png (the Settings page with a variable bitrate chosen),
// marks.png (the list after a run, with each file's outcome), countdown.png
// (the box before the power-off), waiting.png (the box while the power-off
// waits for another copy's run) and adding.png (the list page while a
// folder's files are looked for).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "app/boxes/countdownbox.h"
#include "app/boxes/poweroffwaitbox.h"
#include "app/list/filelistmodel.h"
#include "app/window/Unit1.h"
#include "encoding/runchecks.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/scriptedmessageboxes.h"
#include "tests/doubles/windowservices.h"

namespace {

// A run whose files end one way each; the window is drawn while the third runs.
class PicturePlatform final : public carrowick::BatchPlatform {
public:
    std::function<void()> whileThirdRuns;

    // The scratch folder the pictures are made in.
    carrowick::Result<std::string> enterRunFolder(const std::string&) override {
        return QDir::currentPath().toStdString() + "/";
    }
    carrowick::Result<> makeFolders(const std::string&, const std::string&) override { return {}; }
    bool exists(const std::string&) override { return false; }
    Started start(const carrowick::EncoderCommand&, const std::string&) override {
        const carrowick::RunId id = m_next++;
        QTimer::singleShot(0, [this, id] {
            using carrowick::FileOutcome;
            if (id == 2 && whileThirdRuns) {
                // Long enough into the run for the time left, and the encoder's word.
                QThread::msleep(600);
                if (m_listener) m_listener->encoderProgress(id, 0.4);
                whileThirdRuns();
            }
            carrowick::FileResult result{FileOutcome::Encoded, {}};
            if (id == 2)
                result.notes = {"192 kbit/s is not possible at 8000 Hz; encoding at 32000 Hz"};
            if (id == 1)
                result = {FileOutcome::Failed,
                          "exit status 1: zembrel: 192 kbit/s is not allowed at 22050 Hz"};
            if (id == 3) result = {FileOutcome::Stopped, {}};
            if (m_listener) m_listener->encoderEnded(id, result);
        });
        return {id, {}};
    }
    void setEndListener(carrowick::EncoderEndListener* listener) override { m_listener = listener; }
    void stopAll() override {}
    void stopOne(carrowick::RunId) override {}
    carrowick::Result<> requestShutdown() override { return {}; }

private:
    carrowick::RunId m_next = 0;
    carrowick::EncoderEndListener* m_listener = nullptr;
};

// Lets every run start: the pictures need no real folders.
class YesProbe final : public carrowick::RunProbe {
public:
    bool isFolder(const std::string&) override { return true; }
    bool canWriteIn(const std::string&) override { return true; }
    std::string findEncoder(const std::string&) override { return "/usr/bin/zembrel"; }
    std::string ownFolder() override { return "/usr/bin/"; }
    bool isExecutable(const std::string&) override { return true; }
    std::string sameFileKey(const std::string& path) override { return path; }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_pages <output folder>\n");
        return 2;
    }
    const QDir folder(QDir().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    if (!QDir().mkpath(folder.path())) return 1;
    // The run stores its settings and writes go.bat: into a folder of its own,
    // also when this is run by hand.
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.path()));
    carrowick::ScriptedDialogRunner dialogs;
    dialogs.pushAnswer(
        {QStringLiteral("/music/b.wav"), QStringLiteral("/music/a.wav"),
         // A name with a line break shows it as a picture, on one line.
         QStringLiteral("/music/take 3\nsecond half.wav"), QStringLiteral("/music/take 4.wav"),
         QStringLiteral("/music/take 5.wav"),
         QStringLiteral("/home/u/Recordings 2026/Choir rehearsal, St Mary\u2019s "
                        "\u2014 December/Session 3 (evening)/Rehearsal take 7.wav")});
    PicturePlatform batch;
    carrowick::FakePlayer player;
    QStringList errors;
    carrowick::RecordingErrors errorBox(errors);
    carrowick::ScriptedMessageBoxRunner messages;
    carrowick::RecordingNotifier notifier;
    YesProbe probe;
    carrowick::TMainServices services{dialogs,
                                      carrowick::makeSettingsStore,
                                      carrowick::startFolder,
                                      batch,
                                      probe,
                                      carrowick::testRunReport(),
                                      player,
                                      errorBox,
                                      messages,
                                      notifier,
                                      carrowick::systemFileLooks()};
    // A folder's walk that lasts until its picture is taken.
    std::atomic<bool> pictured{false};
    services.walkFolder = [&pictured](const std::string&, const std::atomic<bool>&) {
        while (!pictured) QThread::msleep(5);
        return carrowick::FolderFiles{};
    };
    carrowick::TMain window(services);
    window.show();
    // A save folder too long for its label: drawn shortened in the middle.
    const QString deep =
        scratch.path() + QStringLiteral("/Recordings 2026/Choir rehearsal/Session 3/Takes kept/");
    if (!QDir().mkpath(deep)) return 1;
    dialogs.pushAnswer({deep});
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    if (!pages) return 1;
    const auto save = [&](const char* name) {
        QApplication::processEvents();
        return window.grab().save(folder.filePath(QString::fromLatin1(name)));
    };
    if (!save("empty.png")) return 1;
    window.Add1Click();
    window.ChangeSaveClick();
    window.popupMenu1()->popup(window.mapToGlobal(QPoint(40, 60)));
    QApplication::processEvents();
    if (!window.popupMenu1()->grab().save(folder.filePath(QStringLiteral("menu.png")))) return 1;
    window.popupMenu1()->hide();
    const char* names[] = {"files.png", "settings.png", "about.png"};
    for (int page = 0; page < 3; ++page) {
        pages->setCurrentIndex(page);
        if (!save(names[page])) return 1;
    }
    // The Settings page once more with a variable bitrate chosen.
    pages->setCurrentIndex(1);
    window.findChild<QComboBox*>(QStringLiteral("Modebox"))->setCurrentIndex(1);
    if (!save("variable.png")) return 1;
    window.findChild<QComboBox*>(QStringLiteral("Modebox"))->setCurrentIndex(0);
    pages->setCurrentIndex(0);
    bool saved = false;
    batch.whileThirdRuns = [&] { saved = save("running.png"); };
    window.EncodeClick();
    while (window.isEncoding()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!saved || !save("marks.png")) return 1;
    carrowick::CountdownBox countdown(QStringLiteral("1 of 5 files could not be encoded."), 60,
                                      &window);
    countdown.show();
    QApplication::processEvents();
    if (!countdown.grab().save(folder.filePath(QStringLiteral("countdown.png")))) return 1;
    countdown.hide();
    {
        carrowick::PowerOffWaitBox waiting(
            QStringLiteral("1 of 5 files could not be encoded."), [] { return true; }, &window);
        waiting.show();
        QApplication::processEvents();
        if (!waiting.grab().save(folder.filePath(QStringLiteral("waiting.png")))) return 1;
    }
    window.openFiles({deep.chopped(1).toStdString()});
    // The strip comes once the look has lasted a moment.
    auto* sign = window.findChild<QWidget*>(QStringLiteral("WalkSign"));
    QElapsedTimer waited;
    waited.start();
    while (sign && !sign->isVisible() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const bool adding = sign && sign->isVisible() && save("adding.png");
    pictured = true;
    while (sign && sign->isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!adding) return 1;
    return errors.isEmpty() ? 0 : 1;
}
