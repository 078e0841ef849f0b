// SPDX-License-Identifier: GPL-3.0-or-later
// The whole run on Linux with the real bundled encoder on WAV files made here:
// the window's event loop, the real store and report file in a temporary home, and
// a recorder in place of the power-off request.
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <sstream>

#include "encoding/batchrun.h"
#include "encoding/batchsession.h"
#include "encoding/runreport.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/qtreadywatch.h"
#include "platform/posix/regfilestore.h"
#include "platform/posix/runreportfile.h"
#include "tests/encoding/batchtestsupport.h"
#include "tests/support/audiofiles.h"
#include "tests/support/lockedfolder.h"
#include "tests/support/openfiles.h"

namespace fs = std::filesystem;
namespace ts = carrowick::testsupport;
using carrowick::FileOutcome;

namespace {

// The program's own loop while a run goes on, as a command-line driver would run it.
void waitForEvents() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".zembrel-", 0) == 0) names.push_back(name);
    }
    return names;
}

// Where a run finds its encoder and puts go.bat, by what lies where. The real
// bundled encoder is beside this test, as it is beside Carrowick; every other
// program named zembrel is planted and leaves a mark when it runs, and every
// go.bat planted as a link points to a file that must stay as it is.
struct PlaceCase {
    const char* name;
    bool chosen;            // Encodepath is enc/, which holds the real encoder
    const char* planted;    // the folder with a planted ZEMBREL.exe, or ""
    const char* link;       // the folder where go.bat is a planted link, or ""
    const char* locked;     // the folder that refuses new files, or ""
    const char* runFolder;  // where go.bat lands and the encoder runs
};

const PlaceCase kPlaces[] = {
    {"planted encoder in the WAV folder", false, "wav", "", "", "state/Carrowick"},
    {"planted encoder in the current folder", false, "start", "", "", "state/Carrowick"},
    {"go.bat a planted link in the encoder folder", true, "", "enc", "", "enc"},
    {"go.bat a planted link in the state folder", false, "", "state/Carrowick", "",
     "state/Carrowick"},
    {"chosen encoder folder read-only", true, "", "", "enc", "state/Carrowick"},
    {"started from a read-only folder, no encoder chosen", false, "", "", "start",
     "state/Carrowick"},
};

}  // namespace

class TestRunZembrel : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<batchtest::TempDir>();
        m_cwd = std::make_unique<batchtest::CwdGuard>();
        for (const char* sub : {"enc", "wav", "save", "state"}) fs::create_directories(dir(sub));
        fs::copy_file(CARROWICK_ZEMBREL, dir("enc") / "zembrel.exe");
        qputenv("XDG_STATE_HOME", dir("state").c_str());
        m_store = std::make_unique<carrowick::RegFileStore>((dir("") / "registry.reg").string());
        m_store->open();
        m_store->writeString("Encodepath", dir("enc").string() + "/");
        m_store->close();
        m_shutdown.count = 0;
        m_platform =
            std::make_unique<carrowick::PosixBatchPlatform>(m_watch, m_shutdown, std::string());
    }
    void cleanup() {
        m_platform.reset();
        m_store.reset();
        m_cwd.reset();
        m_tmp.reset();
        qunsetenv("XDG_STATE_HOME");
    }

    // Three files of which one is damaged, with Power down ticked: two MP3s,
    // the damaged one failed with the encoder's own words, the power-off still
    // requested, and the report complete on disk.
    void aDamagedFileFailsWithTheEncodersReasonAndTheRestAreEncoded() {
        ts::writeWav(wav("a.wav"), 2, 44100, 0.5);
        std::ofstream(wav("b_damaged.wav")) << "RIFF this is no sound file";
        ts::writeWav(wav("c.wav"), 1, 22050, 0.5);
        carrowick::BatchRequest request = requestFor({"a.wav", "b_damaged.wav", "c.wav"});
        request.powerdown = true;
        carrowick::RunReportFile report;

        const carrowick::RunSummary summary =
            carrowick::runEncodeBatch(request, *m_store, *m_platform, report, waitForEvents);

        QCOMPARE(summary.results.size(), std::size_t(3));
        QCOMPARE(summary.results[0].outcome, FileOutcome::Encoded);
        QCOMPARE(summary.results[1].outcome, FileOutcome::Failed);
        QCOMPARE(summary.results[2].outcome, FileOutcome::Encoded);
        const std::string& reason = summary.results[1].reason;
        QVERIFY2(reason.rfind("exit status 1: zembrel: ", 0) == 0, reason.c_str());
        QVERIFY2(reason.find("b_damaged.wav") != std::string::npos, reason.c_str());
        QVERIFY(ts::decodeMp3(save("a.mp3")).frames > 0);
        QVERIFY(ts::decodeMp3(save("c.mp3")).frames > 0);
        QVERIFY(!fs::exists(save("b_damaged.mp3")));
        QCOMPARE(m_shutdown.count, 1);

        const auto lines = linesOf(batchtest::readFile(report.path()));
        // The header, the files to come, one line per file as it ended, the
        // closing line; not shown, as the machine went down.
        QCOMPARE(lines.size(), std::size_t(8));
        QVERIFY(lines[0].rfind("run\t", 0) == 0);
        QVERIFY(lines[0].find("\tencoder " + (dir("enc") / "zembrel.exe").string() + "\t") !=
                std::string::npos);
        QCOMPARE(lines[1], "queued\t" + wav("a.wav"));
        QCOMPARE(lines[3], "queued\t" + wav("c.wav"));
        QCOMPARE(lines[4], "encoded\t" + wav("a.wav") + "\t" + save("a.mp3"));
        QCOMPARE(lines[5],
                 "failed\t" + wav("b_damaged.wav") + "\t" + save("b_damaged.mp3") + "\t" + reason);
        QCOMPARE(lines[6], "encoded\t" + wav("c.wav") + "\t" + save("c.mp3"));
        QVERIFY(lines[7].rfind("run ended\t", 0) == 0);

        // No box was shown before the power-off: the next start shows the summary, once.
        carrowick::RunReportFile atNextStart;
        const auto unshown = carrowick::takeUnshownSummary(atNextStart);
        const std::string text = unshown ? unshown->text() : std::string();
        QVERIFY(unshown);
        QVERIFY2(text.rfind("1 of 3 files could not be encoded:\nb_damaged.wav: exit status 1: ",
                            0) == 0,
                 text.c_str());
        QVERIFY(!carrowick::takeUnshownSummary(atNextStart));
    }

    // Stop while the encoder is in the middle of a long file: it ends, leaves
    // neither the MP3 nor its temporary file, the rest is not run, and no
    // power-off is requested.
    void stopDuringALongFileLeavesNothingBehind() {
        ts::writeWav(wav("long.wav"), 2, 44100, 120.0);
        ts::writeWav(wav("next.wav"), 1, 44100, 0.2);
        ts::writeWav(wav("last.wav"), 1, 44100, 0.2);
        carrowick::BatchRequest request = requestFor({"long.wav", "next.wav", "last.wav"});
        request.powerdown = true;
        carrowick::RunReportFile report;
        carrowick::BatchSession session(request, carrowick::storeRunSettings(request, *m_store),
                                        *m_platform, report);
        bool pressed = false;

        // Stop is pressed once the encoder has begun writing the MP3 (unnamed,
        // so it shows only among the files the encoder holds open).
        QElapsedTimer sinceStop;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (pressed || ts::openFileSizeIn(dir("save").string()) == 0) return;
            sinceStop.start();
            pressed = true;
            session.stop();
        });
        poll.start();

        session.start();
        while (!session.finished()) waitForEvents();
        const carrowick::RunSummary summary = session.summary();
        qInfo("the encoder ended %lld ms after Stop", static_cast<long long>(sinceStop.elapsed()));

        QVERIFY(pressed);
        QVERIFY(summary.stopped);
        QCOMPARE(summary.results[0].outcome, FileOutcome::Stopped);
        QCOMPARE(summary.results[1].outcome, FileOutcome::NotRun);
        QCOMPARE(summary.results[2].outcome, FileOutcome::NotRun);
        QVERIFY(!fs::exists(save("long.mp3")));
        QCOMPARE(leftovers(dir("save")), std::vector<std::string>());
        QVERIFY(!fs::exists(save("next.mp3")));
        QCOMPARE(m_shutdown.count, 0);
        const auto lines = linesOf(batchtest::readFile(report.path()));
        // The user saw this one end: marked shown as it ended.
        QCOMPARE(lines.size(), std::size_t(9));
        QVERIFY(lines[8].rfind("shown\t", 0) == 0);
        QVERIFY(lines[7].rfind("run ended\t", 0) == 0);
        QVERIFY(lines[4].rfind("stopped\t" + wav("long.wav"), 0) == 0);
        QVERIFY(lines[5].rfind("not-run\t" + wav("next.wav"), 0) == 0);
        QVERIFY(lines[6].rfind("not-run\t" + wav("last.wav"), 0) == 0);
        QCOMPARE(carrowick::summaryText(summary, request.files, report.note()),
                 std::string("Stopped after 0 of 3 files."));
    }

    // Two at once on the real encoder: both MP3s, each file its own outcome.
    void severalAtOnceEncodeEveryFile() {
        std::vector<std::string> names;
        for (int i = 0; i < 4; ++i) {
            names.push_back("take" + std::to_string(i) + ".wav");
            ts::writeWav(wav(names.back()), 2, 44100, 0.3);
        }
        carrowick::BatchRequest request = requestFor(names);
        request.jobs = 2;

        carrowick::RunObserver nobody;
        const carrowick::RunSummary summary =
            carrowick::runEncodeBatch(request, *m_store, *m_platform, nobody, waitForEvents);

        QCOMPARE(summary.encoded(), std::size_t(4));
        for (int i = 0; i < 4; ++i)
            QVERIFY(ts::decodeMp3(save("take" + std::to_string(i) + ".mp3")).frames > 0);
        QVERIFY(fs::exists(dir("enc") / "go-2.bat"));
    }

    // A store the user made read-only is read (the encoder folder in it) but
    // not written, and the run goes ahead; its box says the settings were not saved.
    void aReadOnlyStoreIsReadAndTheRunGoesAhead() {
        const fs::path storeFile = dir("") / "registry.reg";
        const std::string before = batchtest::readFile(storeFile);
        fs::permissions(storeFile, fs::perms(0444));
        QVERIFY(m_store->isReadOnly());
        ts::writeWav(wav("a.wav"), 1, 44100, 0.2);
        carrowick::BatchRequest request = requestFor({"a.wav"});
        request.options.bitrate = "160";

        carrowick::RunObserver nobody;
        const carrowick::RunSummary summary =
            carrowick::runEncodeBatch(request, *m_store, *m_platform, nobody, waitForEvents);

        QCOMPARE(summary.encoded(), std::size_t(1));
        QVERIFY(summary.settingsNotSaved);
        QVERIFY(ts::decodeMp3(save("a.mp3")).frames > 0);
        QCOMPARE(batchtest::readFile(storeFile), before);
        QCOMPARE(carrowick::summaryText(summary, request.files, std::string()),
                 std::string("The file was encoded.\n\nThe load folder, bitrate, mode and files "
                             "at once were not saved: the settings file is read-only."));
    }

    void theRulesSayWhichEncoderRunsAndWhereGoBatGoes_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < static_cast<int>(std::size(kPlaces)); ++i)
            QTest::newRow(kPlaces[i].name) << i;
    }
    void theRulesSayWhichEncoderRunsAndWhereGoBatGoes() {
        QFETCH(int, row);
        const PlaceCase& c = kPlaces[row];
        const batchtest::EnvGuard path("PATH");
        // Relative entries, which a careless search would take for the current folder.
        qputenv("PATH", QByteArray("::.:") + qgetenv("PATH"));
        const fs::path storeFile = dir("") / "registry.reg";
        if (!c.chosen) {
            fs::remove(storeFile);
            m_store = std::make_unique<carrowick::RegFileStore>(storeFile.string());
        }
        fs::create_directories(dir("start"));
        const fs::path mark = dir("") / "planted-ran";
        if (*c.planted) {
            const fs::path program = dir(c.planted) / "ZEMBREL.exe";
            std::ofstream(program) << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
            fs::permissions(program, fs::perms::owner_all);
        }
        const fs::path victim = dir("") / "victim";
        std::ofstream(victim) << "precious\n";
        if (*c.link) {
            fs::create_directories(dir(c.link));
            fs::create_symlink(victim, dir(c.link) / "go.bat");
        }
        std::unique_ptr<ts::LockedFolder> locked;
        if (*c.locked) {
            locked = std::make_unique<ts::LockedFolder>(dir(c.locked).string());
            if (!locked->holds()) QSKIP("no folder here refuses new files to this user");
        }
        fs::current_path(dir("start"));
        ts::writeWav(wav("a.wav"), 1, 44100, 0.3);
        const carrowick::BatchRequest request = requestFor({"a.wav"});
        // The platform as Carrowick makes it: its own folder is this program's.
        carrowick::PosixBatchPlatform platform(m_watch, m_shutdown);
        carrowick::RunReportFile report;

        const carrowick::RunSummary summary =
            carrowick::runEncodeBatch(request, *m_store, platform, report, waitForEvents);

        QCOMPARE(summary.encoded(), std::size_t(1));
        QVERIFY(ts::decodeMp3(save("a.mp3")).frames > 0);
        QVERIFY(!fs::exists(mark));
        QCOMPARE(batchtest::readFile(victim), std::string("precious\n"));
        const fs::path goBat = dir(c.runFolder) / "go.bat";
        QVERIFY(!fs::is_symlink(goBat));
        QCOMPARE(
            batchtest::readFile(goBat),
            carrowick::buildCommand(request.files[0], request.options, request.saveFolder).line +
                "\r\n");
        for (const char* folder : {"enc", "wav", "start", "state/Carrowick"}) {
            if (fs::path(folder) != c.runFolder && fs::path(folder) != c.link)
                QVERIFY2(!fs::exists(dir(folder) / "go.bat"), folder);
        }
        // Made private to the user, unless the test made it first.
        if (std::string(c.runFolder) == "state/Carrowick" && !*c.link) {
            QCOMPARE(fs::status(dir("state/Carrowick")).permissions(), fs::perms::owner_all);
        }
        // The report says which encoder ran and where go.bat went.
        const std::string encoder = c.chosen ? (dir("enc") / "zembrel.exe").string()
                                             : carrowick::programFolder() + "zembrel.exe";
        const auto lines = linesOf(batchtest::readFile(report.path()));
        QVERIFY(!lines.empty());
        QVERIFY2(lines[0].find("\tencoder " + encoder + "\tbatch files " +
                               dir(c.runFolder).string() + "/\t") != std::string::npos,
                 lines[0].c_str());
    }

private:
    fs::path dir(const char* sub) const { return m_tmp->path() / sub; }
    std::string wav(const std::string& name) const { return (dir("wav") / name).string(); }
    std::string save(const std::string& name) const { return (dir("save") / name).string(); }
    carrowick::BatchRequest requestFor(const std::vector<std::string>& names) const {
        carrowick::BatchRequest request;
        for (const std::string& n : names) request.files.push_back(wav(n));
        request.openDialogFileName = request.files.front();
        request.saveFolder = dir("save").string() + "/";
        return request;
    }

    std::unique_ptr<batchtest::TempDir> m_tmp;
    std::unique_ptr<batchtest::CwdGuard> m_cwd;
    std::unique_ptr<carrowick::RegFileStore> m_store;
    batchtest::ShutdownRecorder m_shutdown;
    carrowick::QtReadyWatch m_watch;
    std::unique_ptr<carrowick::PosixBatchPlatform> m_platform;
};

QTEST_GUILESS_MAIN(TestRunZembrel)
#include "test_runzembrel.moc"
