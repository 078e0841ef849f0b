// SPDX-License-Identifier: GPL-3.0-or-later
// `carrowick --encode` as a terminal, a pipe, cron or GNU parallel start it:
// the real program and the real encoder, without any display, in a home of
// its own; the MP3 files checked by decoding them.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "tests/support/audiofiles.h"

namespace {

namespace ts = carrowick::testsupport;

// Runs the built program as a child process in a temporary home and judges it by its exit status,
// its output, its run reports and the MP3 files it leaves. A test writes WAV files below "in",
// calls run() or, to act while the program works, start(), and then looks through mp3s() and
// reports(). Both read the folders anew at each call, so they show the sum of all runs in the test
// so far. The expected statuses are 0 for success, 1 when a file failed, 2 for a refused run and
// 130 after a signal.
class Headless : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works without its folder.
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        QDir(m_home.path()).mkpath("in/a");
        QDir(m_home.path()).mkpath("in/b");
        QDir(m_home.path()).mkpath("out");
    }

    QString path(const QString& name) const { return m_home.filePath(name); }

    // Stereo at 44100 Hz, so the decoded length a test expects is seconds * 44100: 0.5 s gives
    // 22050 frames.
    void wav(const QString& name, double seconds) {
        ts::writeWav(path(name).toStdString(), 2, 44100, seconds);
    }

    // The status stays -1 for a program that did not end by itself, which no expected status
    // equals.
    struct Ended {
        int status = -1;
        QString out;
        QString err;
    };

    QProcessEnvironment environment() const {
        // Starts out empty instead of copying the caller's environment, so a DISPLAY or a setting
        // of the user running the tests does not reach the program. What it needs has to be
        // inserted here.
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", m_home.path());
        // These two place the stored settings and the run reports inside the temporary home, where
        // the tests write and read them.
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_STATE_HOME", path("state"));
        env.insert("LANG", "C.UTF-8");
        // No display, no session bus, no system bus: none is needed.
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path("no-system-bus"));
        // Nothing listens at these two addresses. Left unset, D-Bus would go looking for a bus at
        // its default places.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("no-session-bus"));
        return env;
    }

    // The process is passed in because the assertion below needs a function returning void. When
    // it fails it leaves only this function; the caller carries on.
    void start(QProcess& program, const QStringList& args) const {
        program.setProcessEnvironment(environment());
        // Relative arguments such as "in" and "out" are meant from this folder.
        program.setWorkingDirectory(m_home.path());
        program.start(CARROWICK_PROGRAM, QStringList{"--encode"} + args);
        ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    }

    Ended run(const QStringList& args, const QByteArray& input = {}) const {
        QProcess program;
        start(program, args);
        if (!input.isEmpty()) program.write(input);
        // Without this, a program reading names from standard input would wait for more until the
        // time limit. Input still buffered is written before the channel closes.
        program.closeWriteChannel();
        EXPECT_TRUE(program.waitForFinished(120000));
        return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
                QString::fromUtf8(program.readAllStandardOutput()),
                QString::fromUtf8(program.readAllStandardError())};
    }

    // Every MP3 below the save folder, by its path there, with its decoded frames.
    std::map<QString, std::int64_t> mp3s() const {
        // Keyed by the path relative to "out", so one comparison covers names, folders and lengths
        // together. Every file is decoded in full at each call.
        std::map<QString, std::int64_t> found;
        QDirIterator it(path("out"), {"*.mp3"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            found[QDir(path("out")).relativeFilePath(file)] =
                ts::decodeMp3(file.toStdString()).frames;
        }
        return found;
    }

    // The run reports written so far.
    QStringList reports() const {
        QStringList found;
        QDirIterator it(path("state/Carrowick/runs"), {"*.log"}, QDir::Files);
        while (it.hasNext()) found << it.next();
        // The directory iterator promises no order; sorting makes the list the same from call to
        // call.
        found.sort();
        return found;
    }

    // Each test gets a fixture, and so a home, of its own; the folder is deleted with it.
    QTemporaryDir m_home;
};

// A recorder's tree: the same names in every folder, a name in capitals, a
// damaged file.
TEST_F(Headless, ATreeWithADamagedFileEncodesTheRestInItsFoldersALineAFile) {
    wav("in/a/take.wav", 1.0);
    wav("in/b/take.wav", 2.0);
    wav("in/b/ZOOM0001.WAV", 0.5);
    QFile bad(path("in/b/bad.wav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The length is given because the bytes contain NULs. The file opens like a WAV but has
    // neither a format nor samples, so it is counted among the four files and fails when its turn
    // comes.
    bad.write("RIFF\x10\0\0\0WAVEjunkjunk", 20);
    bad.close();

    const Ended ended = run({"in", "--save", "out", "--jobs", "2"});
    EXPECT_EQ(ended.status, 1) << ended.out.toStdString() << ended.err.toStdString();
    // Piped: one line per outcome, nothing redrawn.
    EXPECT_FALSE(ended.out.contains('\r')) << ended.out.toStdString();
    // With two jobs the order of the outcomes is open, so the pattern accepts any digit as the
    // running number. The multiline option lets ^ match at every line instead of only at the start
    // of the output.
    EXPECT_EQ(ended.out.count(
                  QRegularExpression("^\\[\\d/4\\] encoded ", QRegularExpression::MultilineOption)),
              3)
        << ended.out.toStdString();
    EXPECT_TRUE(ended.out.contains("] failed " + path("in/b/bad.wav") + ": "))
        << ended.out.toStdString();
    EXPECT_TRUE(ended.out.contains("1 of 4 files could not be encoded:"))
        << ended.out.toStdString();
    EXPECT_TRUE(ended.out.contains("The full report is in " + path("state/Carrowick/runs/")))
        << ended.out.toStdString();

    const auto made = mp3s();
    // The two take.wav files keep apart because the tree below "in" is repeated in the save
    // folder, and the ending in capitals becomes a plain .mp3. The lengths match to the sample, so
    // the silence an encoder adds at both ends must not be counted.
    EXPECT_EQ(made, (std::map<QString, std::int64_t>{{"in/a/take.mp3", 44100},
                                                     {"in/b/take.mp3", 88200},
                                                     {"in/b/ZOOM0001.mp3", 22050}}));
    ASSERT_EQ(reports().size(), 1);
    QFile report(reports().front());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    // The line break before the word and the tab after it count only lines that begin with this
    // outcome, not mentions elsewhere in the report.
    EXPECT_EQ(text.count("\nencoded\t"), 3) << text.toStdString();
    EXPECT_EQ(text.count("\nfailed\t"), 1) << text.toStdString();

    // Again, skipping what is there: nothing is encoded twice, and that is no failure.
    ASSERT_TRUE(QFile::remove(path("in/b/bad.wav")));
    // The damaged file had to go first, as it would fail again and turn the status into 1.
    const Ended again = run({"in", "--save", "out", "--existing", "skip"});
    EXPECT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_EQ(again.out.count("] skipped "), 3) << again.out.toStdString();
    // And flat, keeping both: the new MP3 beside the old one, numbered.
    const Ended flat = run({"in/b/take.wav", "--save", "out/in/b", "--existing", "keep-both"});
    EXPECT_EQ(flat.status, 0) << flat.out.toStdString() << flat.err.toStdString();
    // A file given by its own name lands directly in the save folder, here out/in/b, where
    // take.mp3 already stands from the first run.
    EXPECT_EQ(mp3s().count("in/b/take (2).mp3"), 1u);
}

// The window's bitrate mode, as it stored it, holds for a run without it.
TEST_F(Headless, TheStoredModeEncodesAVariableBitrate) {
    wav("in/a/one.wav", 1.0);
    // Opening a file for writing does not create its folder, so that has to exist first.
    QDir(path("config")).mkpath("Carrowick");
    QFile store(path("config/Carrowick/registry.reg"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]\r\n"
        "\"Mode\"=\"Variable\"\r\n\"Quality\"=\"6\"\r\n");
    // Closing writes out what is buffered; the program started next would otherwise find the store
    // empty or incomplete.
    store.close();

    const Ended ended = run({"in/a/one.wav", "--save", "out"});
    EXPECT_EQ(ended.status, 0) << ended.out.toStdString() << ended.err.toStdString();
    // V6 comes from the stored quality, since the command line names neither mode nor quality.
    EXPECT_TRUE(ended.out.contains("Variable bitrate V6.")) << ended.out.toStdString();
    const std::string mp3 = path("out/one.mp3").toStdString();
    // Looks at the file itself, not at what the program says: the tag reads "Xing" only for a
    // bitrate that is not constant.
    EXPECT_TRUE(ts::readInfoTag(mp3).variable);
    EXPECT_EQ(ts::decodeMp3(mp3).frames, 44100);
}

TEST_F(Headless, NothingRunsWhenTheRunIsRefused) {
    wav("in/a/one.wav", 0.2);
    struct Case {
        QStringList args;
        const char* says;
    };
    // A save folder that does not exist, a WAV file that does not exist, a bitrate that is not on
    // offer and an unknown option. Each must be named on the error output.
    const Case cases[] = {
        {{"in", "--save", "missing"}, "missing"},
        {{"in/a/nothing.wav", "--save", "out"}, "no WAV files to encode"},
        {{"in", "--save", "out", "--bitrate", "129"}, "129"},
        {{"--bogus"}, "--bogus: unknown option"},
    };
    for (const Case& c : cases) {
        const Ended ended = run(c.args);
        EXPECT_EQ(ended.status, 2) << ended.err.toStdString();
        EXPECT_TRUE(ended.err.contains(c.says)) << ended.err.toStdString();
    }
    // Checked once after the loop, as all cases share one home: a refused run leaves neither an
    // MP3 in the save folder nor a report behind.
    EXPECT_TRUE(mp3s().empty());
    EXPECT_TRUE(reports().empty());
}

TEST_F(Headless, PartsOfOneListEncodeEveryFileOnceAndTheirReportsMerge) {
    for (int i = 1; i <= 5; ++i) wav(QString("in/a/take%1.wav").arg(i), 0.3);
    const Ended first = run({"in", "--save", "out", "--part", "1/2"});
    const Ended second = run({"in", "--save", "out", "--part", "2/2", "--quiet"});
    EXPECT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(second.status, 0) << second.out.toStdString() << second.err.toStdString();
    // Five files in two parts: the first takes files 1, 3 and 5, the second 2 and 4.
    EXPECT_TRUE(first.out.contains("All 3 files were encoded.")) << first.out.toStdString();
    // This run is quiet, yet its closing summary must still appear.
    EXPECT_TRUE(second.out.contains("All 2 files were encoded.")) << second.out.toStdString();
    EXPECT_EQ(mp3s().size(), 5u);

    const QStringList both = reports();
    // Fatal, because the next lines index both entries.
    ASSERT_EQ(both.size(), 2);
    const Ended merged = run({"--merge-reports", both[0], both[1]});
    EXPECT_EQ(merged.status, 0) << merged.err.toStdString();
    EXPECT_TRUE(
        merged.out.contains("2 reports, 5 files: 5 encoded, 0 skipped, 0 failed, 0 not encoded"))
        << merged.out.toStdString();
    // The line break after the path makes the match end with the name, and the count of 1 rules
    // out a file listed by both reports.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(
            merged.out.count(QString("encoded %1\n").arg(path(QString("in/a/take%1.wav").arg(i)))),
            1)
            << merged.out.toStdString();
}

TEST_F(Headless, NamesFromStandardInputInAModeOfTheirOwn) {
    wav("in/a/x.wav", 0.2);
    wav("in/b/y.wav", 0.2);
    const Ended ended =
        run({"--files-from", "-", "--save", "out", "--mode", "variable", "--quality", "4"},
            "in/a/x.wav\nin/b/y.wav\n");
    EXPECT_EQ(ended.status, 0) << ended.out.toStdString() << ended.err.toStdString();
    // Both relative names read from standard input were found, so they are resolved against the
    // working directory like names given as arguments.
    EXPECT_EQ(mp3s().size(), 2u);
    // The mode reaches the encoder and the report's run line.
    QFile report(reports().front());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(text.contains("variable bitrate V4")) << text.toStdString();

    // The window left a variable bitrate in the store: a bitrate asked for is
    // then a constant one.
    QDir(path("config")).mkpath("Carrowick");
    QFile store(path("config/Carrowick/registry.reg"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]\r\n"
        "\"Mode\"=\"Variable\"\r\n\"Quality\"=\"0\"\r\n\r\n");
    store.close();
    // Remembered so that the new report can be told from the old one by subtraction, without
    // relying on how the reports are named or sorted.
    const QStringList before = reports();
    const Ended constant = run({"in/a/x.wav", "--save", "out", "--bitrate", "96"});
    EXPECT_EQ(constant.status, 0) << constant.out.toStdString() << constant.err.toStdString();
    QStringList made = reports();
    for (const QString& name : before) made.removeAll(name);
    ASSERT_EQ(made.size(), 1);
    QFile second(made.front());
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    const QString secondText = QString::fromUtf8(second.readAll());
    EXPECT_FALSE(secondText.contains("variable bitrate")) << secondText.toStdString();
    // The tabs on both sides make this match a whole field, so 96 is not found inside a longer
    // number.
    EXPECT_TRUE(secondText.contains("\tbitrate 96\t")) << secondText.toStdString();
}

// A signal (a logout, Ctrl+C, the machine going down) cuts the run short: its
// exit status says so, and --resume encodes exactly the files it did not.
TEST_F(Headless, ASignalCutsTheRunShortAndResumeEncodesExactlyTheRest) {
    // Eight long files keep the run busy well past its first outcome, which leaves time for the
    // signal to arrive in between.
    for (int i = 1; i <= 8; ++i) wav(QString("in/a/take%1.wav").arg(i), 30.0);
    QProcess program;
    start(program, {"in", "--save", "out"});
    // Once the first file has ended, while the others wait.
    QByteArray said;
    // Also ends when the program does, so an early exit fails the assertion below instead of
    // looping forever. Each round waits at most 100 ms for output.
    while (!said.contains("[1/8]") && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        said += program.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("[1/8]")) << said.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    said += program.readAllStandardOutput();
    // A program killed by the signal itself would count as crashed. It has to catch SIGTERM,
    // finish in order and exit with a status of its own.
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    // 130 is 128 + 2, the status shells report for Ctrl+C; it is expected for SIGTERM as well.
    EXPECT_EQ(program.exitCode(), 130) << said.toStdString();
    const std::size_t before = mp3s().size();
    ASSERT_GE(before, 1u);
    // With all eight files done there would be nothing left to resume, and the checks below would
    // prove nothing.
    ASSERT_LT(before, 8u) << "the run ended before the signal; make the files longer";

    const Ended resumed = run({"--resume", "--save", "out"});
    EXPECT_EQ(resumed.status, 0) << resumed.out.toStdString() << resumed.err.toStdString();
    EXPECT_TRUE(resumed.out.contains("Resuming the last run")) << resumed.out.toStdString();
    const auto made = mp3s();
    EXPECT_EQ(made.size(), 8u);
    // Every one in the tree of the folder given, the rest too.
    for (const auto& [name, frames] : made) {
        // A file the signal had cut off in the middle would decode to fewer than these 1323000
        // frames.
        EXPECT_EQ(frames, 30 * 44100) << name.toStdString();
        EXPECT_TRUE(name.startsWith("in/a/take")) << name.toStdString();
    }
    // Each file encoded once: the second run took only the rest.
    QString all;
    // Joins the reports of the cut run and the resumed one, so that a file encoded in both would
    // be counted twice below.
    for (const QString& name : reports()) {
        QFile report(name);
        EXPECT_TRUE(report.open(QIODevice::ReadOnly));
        all += QString::fromUtf8(report.readAll());
    }
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(all.count("\nencoded\t" + path(QString("in/a/take%1.wav").arg(i)) + "\t"), 1)
            << i << "\n"
            << all.toStdString();
    // The resumed run finished the list, so a further resume finds no work, and that is a success.
    const Ended again = run({"--resume"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.contains("Nothing to resume")) << again.out.toStdString();
}

// GNU parallel hands each job a chunk of the names; every file is encoded
// exactly once.
TEST_F(Headless, GnuParallelRecipeEncodesEveryFileOnce) {
    const QString parallel = QStandardPaths::findExecutable("parallel");
    // Skipped, not failed, as the tool is an optional part of the system.
    if (parallel.isEmpty()) GTEST_SKIP() << "GNU parallel is not installed";
    QByteArray names;
    for (int i = 1; i <= 6; ++i) {
        wav(QString("in/b/n%1.wav").arg(i), 0.3);
        // One path per line, since parallel splits its input into records at line breaks.
        names += path(QString("in/b/n%1.wav").arg(i)).toUtf8() + "\n";
    }
    QProcess shell;
    shell.setProcessEnvironment(environment());
    shell.setWorkingDirectory(m_home.path());
    // With --pipe each job gets its share on standard input, which "--files-from -" reads. Two
    // lines a job make three jobs out of six names, two of them at a time.
    shell.start(parallel,
                {"--will-cite", "--pipe", "-N", "2", "-S", ":", "-j", "2", CARROWICK_PROGRAM,
                 "--encode", "--files-from", "-", "--save", path("out"), "--quiet"});
    ASSERT_TRUE(shell.waitForStarted());
    shell.write(names);
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(120000));
    // GNU parallel exits with the number of failed jobs, so 0 means that each job succeeded.
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAll().toStdString();
    EXPECT_EQ(mp3s().size(), 6u);
    const QStringList parts = reports();
    // One report per job: jobs running side by side must not write over each other's report.
    EXPECT_EQ(parts.size(), 3);
    const Ended merged = run(QStringList{"--merge-reports"} + parts);
    EXPECT_TRUE(
        merged.out.contains("3 reports, 6 files: 6 encoded, 0 skipped, 0 failed, 0 not encoded"))
        << merged.out.toStdString();
}

}  // namespace
