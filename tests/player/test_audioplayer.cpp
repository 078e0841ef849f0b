// SPDX-License-Identifier: GPL-3.0-or-later
#include <sndfile.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/audioplayer.h"
#include "base/error.h"
#include "tests/support/audiofiles.h"

using carrowick::AudioPlayer;
using carrowick::Error;
using carrowick::SoundFileStream;
using carrowick::testsupport::WavFormat;
using carrowick::testsupport::writeWav;

// Checks AudioPlayer and SoundFileStream in three groups, of which main runs one per process. The
// file group compares the bytes a stream delivers with what libsndfile reads from the same file,
// and checks the texts of failed opens. The playback group starts its own PulseAudio daemon in
// initTestCase, plays through it and kills it in cleanupTestCase. The last group points the sound
// client at a socket nobody serves. Both sound groups set the environment in initTestCase, before
// they make a player. The enums are declared as metatypes here so that the data tables can hold
// them.
Q_DECLARE_METATYPE(WavFormat)
Q_DECLARE_METATYPE(QAudioFormat::SampleFormat)

namespace {

// What `action`'s result says failed; empty when it worked.
template <typename Action>
QString errorOf(Action action) {
    // The action runs here, once; its result is a temporary that lives until the text is copied
    // into the QString.
    return QString::fromStdString(action().error());
}

// What libsndfile itself reads from `path` in `format`, as bytes.
QByteArray samplesAsRead(const std::string& path, QAudioFormat::SampleFormat format) {
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // An empty array stands for a failed open; the caller checks for it before it compares
    // anything.
    if (file == nullptr) return {};
    // Samples are counted over all channels: 2400 stereo frames are 4800 samples, which take 9600
    // bytes as Int16.
    const auto samples = static_cast<std::size_t>(info.frames * info.channels);
    QByteArray bytes;
    if (format == QAudioFormat::Int16) {
        std::vector<short> v(samples);
        // The readf calls count frames, not samples, and convert to the type asked for, whatever
        // the file holds.
        sf_readf_short(file, v.data(), info.frames);
        // This constructor copies the bytes, so the vector may go at the end of the block.
        bytes = QByteArray(reinterpret_cast<const char*>(v.data()),
                           static_cast<qsizetype>(samples * sizeof(short)));
    } else if (format == QAudioFormat::Int32) {
        std::vector<int> v(samples);
        sf_readf_int(file, v.data(), info.frames);
        bytes = QByteArray(reinterpret_cast<const char*>(v.data()),
                           static_cast<qsizetype>(samples * sizeof(int)));
    } else {
        // Takes every format but the two above; of those the rows ask for, that leaves Float.
        std::vector<float> v(samples);
        sf_readf_float(file, v.data(), info.frames);
        bytes = QByteArray(reinterpret_cast<const char*>(v.data()),
                           static_cast<qsizetype>(samples * sizeof(float)));
    }
    sf_close(file);
    return bytes;
}

// Points this process's per-user folders at `root`, so neither the sound
// server nor the client library touches the real home folder.
void usePrivateHome(const QString& root) {
    // The folders are made before the variables name them. The cookie is only named, not made.
    for (const char* name : {"config", "runtime", "pulse"}) QDir(root).mkpath(name);
    // Child processes inherit these variables, so this has to run before the sound server is
    // started.
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", (root + "/pulse").toLocal8Bit());
    qputenv("PULSE_COOKIE", (root + "/config/cookie").toLocal8Bit());
}

}  // namespace

// Everything that needs no audio output: reading files, and failures to open them.
class TestSoundFiles : public QObject {
    Q_OBJECT

private:
    // Shared by the tests of this class: rows that use the same file name write over each other's
    // file. The folder is deleted with the object.
    QTemporaryDir m_dir;

private slots:
    void failedOpenSaysWhy_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reasonPart");
        // The system's own words for a path that is not there, looked for anywhere in the text.
        QTest::newRow("missing file") << "missing"
                                      << "No such file or directory";
        QTest::newRow("not a WAV") << "text"
                                   << "";
        QTest::newRow("empty file") << "empty"
                                    << "";
        QTest::newRow("folder named x.wav") << "folder"
                                            << "";
    }
    void failedOpenSaysWhy() {
        QFETCH(QString, kind);
        QFETCH(QString, reasonPart);
        // The kind also names the subfolder. It is made in every row, so in the "missing" row the
        // file itself is absent, not the folder around it.
        const QString path = m_dir.filePath(kind + "/x.wav");
        QDir(m_dir.path()).mkpath(kind);
        if (kind == "text" || kind == "empty") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == "text") file.write("This is a text file, not a sound file.\n");
        } else if (kind == "folder") {
            // Here the path to open is itself a folder, despite its name.
            QVERIFY(QDir().mkpath(path));
        }

        AudioPlayer player;
        const QString text = errorOf([&] { return player.open(path.toStdString()); });
        const QString prefix = "Cannot open " + path + ": ";
        // The text is passed along so that a failing row shows what open really said.
        QVERIFY2(text.startsWith(prefix), qPrintable(text));
        QVERIFY2(text.size() > prefix.size() && !text.endsWith('.'), qPrintable(text));
        QVERIFY2(text.contains(reasonPart), qPrintable(text));
        QVERIFY(!player.isOpen());
    }

    void nothingOpen() {
        AudioPlayer player;
        // Without a device, play and stop must report the same constant text, not do nothing in
        // silence.
        QCOMPARE(errorOf([&] { return player.play(); }),
                 QString(carrowick::AudioPlayer::kNoDeviceOpenText));
        QCOMPARE(errorOf([&] { return player.stop(); }),
                 QString(carrowick::AudioPlayer::kNoDeviceOpenText));
        // Closing with nothing open is no failure.
        player.close();
        QVERIFY(!player.isOpen());
    }

    void streamReadsTheFileInAnyBlocks_data() {
        QTest::addColumn<WavFormat>("fileFormat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QAudioFormat::SampleFormat>("outFormat");
        QTest::addColumn<int>("blockSize");
        // Block sizes are in bytes. A stereo Int16 frame has 4, so 4096 holds 1024 whole frames,
        // while 7 ends three bytes into the second frame. Six Float channels take 24 bytes, so 333
        // is 13 frames and 21 bytes more. The stream must carry such remainders over to the next
        // read.
        QTest::newRow("16-bit stereo as Int16, whole frames")
            << WavFormat::Pcm16 << 2 << QAudioFormat::Int16 << 4096;
        QTest::newRow("16-bit stereo as Int16, split frames")
            << WavFormat::Pcm16 << 2 << QAudioFormat::Int16 << 7;
        QTest::newRow("24-bit mono as Float, split frames")
            << WavFormat::Pcm24 << 1 << QAudioFormat::Float << 1001;
        QTest::newRow("float stereo as Int32, one byte at a time")
            << WavFormat::Float << 2 << QAudioFormat::Int32 << 1;
        QTest::newRow("8-bit six channels as Float")
            << WavFormat::PcmU8 << 6 << QAudioFormat::Float << 333;
    }
    void streamReadsTheFileInAnyBlocks() {
        QFETCH(WavFormat, fileFormat);
        QFETCH(int, channels);
        QFETCH(QAudioFormat::SampleFormat, outFormat);
        QFETCH(int, blockSize);
        const std::string path = m_dir.filePath("stream.wav").toStdString();
        writeWav(path, channels, 8000, 0.3, fileFormat);
        // The reference comes from the written file, not from the signal put into it, so rounding
        // by the file's format does not count as a difference.
        const QByteArray expected = samplesAsRead(path, outFormat);
        QVERIFY(!expected.isEmpty());

        SoundFileStream stream(path);
        QCOMPARE(stream.channels(), channels);
        // Has to come before the size check, as the byte count depends on it: 2400 mono samples
        // are 4800 bytes as Int16 but 9600 as Float.
        stream.setSampleFormat(outFormat);
        QCOMPARE(stream.bytesAvailable(), expected.size());
        // The second pass shows that rewind really goes back to the start and that no split frame
        // is left over from the first.
        for (int pass = 0; pass < 2; ++pass) {
            QByteArray got;
            QByteArray block(blockSize, '\0');
            while (!stream.atEnd()) {
                const qint64 n = stream.read(block.data(), blockSize);
                // Also keeps the loop from running forever should a read bring nothing while atEnd
                // stays false.
                QVERIFY(n > 0);
                // The last read may be short, so only n bytes count: 9600 bytes in full blocks of
                // 4096 end with one of 1408.
                got.append(block.constData(), n);
            }
            // At the end a read gives 0, not the -1 of a failure.
            QCOMPARE(stream.read(block.data(), blockSize), 0);
            QCOMPARE(got.size(), expected.size());
            QVERIFY(got == expected);
            QCOMPARE(stream.bytesRead(), expected.size());
            // Playing again starts from the first frame.
            QVERIFY(stream.rewind());
            QCOMPARE(stream.bytesRead(), 0);
        }
    }

    void losslessFormat_data() {
        QTest::addColumn<WavFormat>("fileFormat");
        QTest::addColumn<QAudioFormat::SampleFormat>("expected");
        // Every 8-bit and 16-bit value fits in an Int16, so neither needs a wider format.
        QTest::newRow("8-bit") << WavFormat::PcmU8 << QAudioFormat::Int16;
        QTest::newRow("16-bit") << WavFormat::Pcm16 << QAudioFormat::Int16;
        // A float has 24 significant bits, enough for each 24-bit sample without rounding.
        QTest::newRow("24-bit") << WavFormat::Pcm24 << QAudioFormat::Float;
        QTest::newRow("32-bit") << WavFormat::Pcm32 << QAudioFormat::Float;
        QTest::newRow("float") << WavFormat::Float << QAudioFormat::Float;
    }
    void losslessFormat() {
        QFETCH(WavFormat, fileFormat);
        QFETCH(QAudioFormat::SampleFormat, expected);
        const std::string path = m_dir.filePath("format.wav").toStdString();
        writeWav(path, 1, 8000, 0.01, fileFormat);
        // Asked of a fresh stream with no sample format set, so the answer rests on the file
        // alone.
        QCOMPARE(SoundFileStream(path).losslessSampleFormat(), expected);
    }
};

// Real playback on a PulseAudio server of the test's own, with a null sink as
// its output: a real device that plays to nowhere at the real pace.
class TestPlayback : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_pulseaudio;
    // Stays false when initTestCase skips, so cleanupTestCase then kills nothing.
    bool m_serverStarted = false;

    // The defaults matter: playingToTheEndLeavesTheFileOpen works out its byte count from 16-bit
    // stereo at 44100 Hz.
    std::string wav(const char* name, double seconds, WavFormat format = WavFormat::Pcm16,
                    int channels = 2, int rate = 44100) {
        const std::string path = QDir(m_home.path()).filePath(name).toStdString();
        writeWav(path, channels, rate, seconds, format);
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        usePrivateHome(m_home.path());
        m_pulseaudio = QStandardPaths::findExecutable("pulseaudio");
        // A skip in initTestCase skips every test of the class.
        if (m_pulseaudio.isEmpty()) QSKIP("pulseaudio is not installed: no audio output to test");
        const QString socket = m_home.filePath("pulse/native");
        // The client is sent to the same socket path that the server's protocol module is given
        // below.
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        QProcess server;
        // Error output is merged in so that the skip message below can quote it.
        server.setProcessChannelMode(QProcess::MergedChannels);
        // Exits by itself a while after its last client, should this test die first.
        server.start(m_pulseaudio,
                     {"--daemonize=yes", "-n", "--exit-idle-time=20", "--disallow-exit=no",
                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                      "--load=module-null-sink sink_name=carrowick_test"});
        // With --daemonize the started process ends once the daemon is up or has failed, so its
        // exit code tells which. The socket must be there too, as the clients connect through it.
        if (!server.waitForFinished(30000) || server.exitCode() != 0 ||
            !QFileInfo::exists(socket)) {
            QSKIP(qPrintable("the sound server did not start: " +
                             QString::fromLocal8Bit(server.readAll())));
        }
        m_serverStarted = true;
    }

    void cleanupTestCase() {
        if (!m_serverStarted) return;
        // The daemon is found through the private runtime folder, so the variables set in
        // initTestCase must still be in force.
        QProcess::execute(m_pulseaudio, {"--kill"});
    }

    void opensInAFormatTheOutputTakes_data() {
        QTest::addColumn<WavFormat>("fileFormat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QAudioFormat::SampleFormat>("expected");
        QTest::newRow("16-bit stereo 44100")
            << WavFormat::Pcm16 << 2 << 44100 << QAudioFormat::Int16;
        QTest::newRow("24-bit mono 22050") << WavFormat::Pcm24 << 1 << 22050 << QAudioFormat::Float;
        QTest::newRow("float stereo 48000")
            << WavFormat::Float << 2 << 48000 << QAudioFormat::Float;
    }
    void opensInAFormatTheOutputTakes() {
        QFETCH(WavFormat, fileFormat);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QAudioFormat::SampleFormat, expected);
        AudioPlayer player;
        QVERIFY(player.open(wav("format.wav", 0.05, fileFormat, channels, rate)));
        QVERIFY(player.isOpen());
        // The device must open in the file's lossless format, with the file's own channels and
        // rate.
        QCOMPARE(player.format().sampleFormat(), expected);
        QCOMPARE(player.format().channelCount(), channels);
        QCOMPARE(player.format().sampleRate(), rate);
    }

    void playsAndStops() {
        AudioPlayer player;
        QVERIFY(player.open(wav("long.wav", 3.0)));
        // Opening prepares the output but starts nothing.
        QCOMPARE(player.outputState(), QAudio::StoppedState);
        QVERIFY(player.play());
        // The waiting macros run the event loop between looks, for up to ten seconds; a plain
        // compare right after play could come too early.
        QTRY_COMPARE_WITH_TIMEOUT(player.outputState(), QAudio::ActiveState, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player.bytesPlayed() > 0, 10000);
        QVERIFY(player.stop());
        QCOMPARE(player.outputState(), QAudio::StoppedState);
        // stop keeps the file open, and only close lets go of it; after that a further stop is an
        // error.
        QVERIFY(player.isOpen());
        player.close();
        QVERIFY(!player.isOpen());
        QCOMPARE(errorOf([&] { return player.stop(); }),
                 QString(carrowick::AudioPlayer::kNoDeviceOpenText));
    }

    void playingToTheEndLeavesTheFileOpen() {
        AudioPlayer player;
        QVERIFY(player.open(wav("short.wav", 0.2)));
        // 0.2 s at 44100 Hz is 8820 frames; times 2 channels and 2 bytes that makes 35280 bytes.
        const qint64 whole = static_cast<qint64>(8820) * 2 * 2;
        // The second round must reach 35280 again, not 70560: each play starts from the beginning
        // with a new count.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(player.play());
            QTRY_COMPARE_WITH_TIMEOUT(player.bytesPlayed(), whole, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(player.outputState(), QAudio::StoppedState, 10000);
            QVERIFY(player.isOpen());
        }
        QVERIFY(player.stop());  // still open, so no error
    }

    void openClosesTheFileBefore() {
        AudioPlayer player;
        QVERIFY(player.open(wav("first.wav", 3.0)));
        QVERIFY(player.play());
        // Waits until sound has really gone out, so the next open meets a file in the middle of
        // its three seconds.
        QTRY_VERIFY_WITH_TIMEOUT(player.bytesPlayed() > 0, 10000);
        QVERIFY(player.open(wav("second.wav", 0.1, WavFormat::Pcm16, 1, 8000)));
        QCOMPARE(player.outputState(), QAudio::StoppedState);
        QCOMPARE(player.format().channelCount(), 1);

        // A failed open leaves nothing open.
        const std::string missing = QDir(m_home.path()).filePath("missing.wav").toStdString();
        // The second file is still open here, so the check below shows that a failed open closes
        // it as well.
        QVERIFY(!errorOf([&] { return player.open(missing); }).isEmpty());
        QVERIFY(!player.isOpen());
    }
};

// Without a sound server the open fails with a clear text, and nothing crashes.
class TestNoOutput : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;

private slots:
    void initTestCase() {
        usePrivateHome(m_home.path());
        // Nothing makes this socket, and naming it keeps the client from looking for the desktop's
        // server.
        qputenv("PULSE_SERVER", ("unix:" + m_home.filePath("no-server-here")).toLocal8Bit());
    }
    void openReportsNoDevice() {
        const std::string path = m_home.filePath("a.wav").toStdString();
        // The file is a good one, so the missing output is all that is left to fail.
        writeWav(path, 2, 44100, 0.1);
        AudioPlayer player;
        QCOMPARE(errorOf([&] { return player.open(path); }),
                 QString::fromStdString("Cannot open " + path + ": no audio output device"));
        QVERIFY(!player.isOpen());
        QCOMPARE(errorOf([&] { return player.play(); }),
                 QString(carrowick::AudioPlayer::kNoDeviceOpenText));
    }
};

// The sound server is chosen once per process, so each group runs in its own:
// the first argument names it ("files", "playback" or "nooutput").
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QByteArray group = argc > 1 ? QByteArray(argv[1]) : QByteArray("files");
    // The group name is taken out, as qExec would read it as the name of a test function: "prog
    // playback playsAndStops" becomes "prog playsAndStops". The program name stays first, where
    // qExec expects it.
    std::vector<char*> rest{argv[0]};
    for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);
    const int restCount = static_cast<int>(rest.size());
    if (group == "playback") {
        TestPlayback test;
        return QTest::qExec(&test, restCount, rest.data());
    }
    if (group == "nooutput") {
        TestNoOutput test;
        return QTest::qExec(&test, restCount, rest.data());
    }
    // Any other group name ends up here too, not just "files".
    TestSoundFiles test;
    return QTest::qExec(&test, restCount, rest.data());
}

#include "test_audioplayer.moc"
