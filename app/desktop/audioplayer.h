// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>
#include <memory>
#include <string>
#include <vector>

#include "filelist/player.h"

class QAudioSink;

namespace carrowick {

// The samples of a sound file read with libsndfile, converted to one of the
// sample formats an audio output takes, read in the blocks the output asks for.
class SoundFileStream final : public QIODevice {
public:
    // Opens `path`; throws carrowick::Error "Cannot open <path>: <reason>".
    explicit SoundFileStream(const std::string& path);
    ~SoundFileStream() override;
    Q_DISABLE_COPY_MOVE(SoundFileStream)

    int channels() const { return m_info.channels; }
    int sampleRate() const { return m_info.samplerate; }
    sf_count_t frames() const { return m_info.frames; }
    // The format that carries the file's samples without loss: Int16 for
    // 8- and 16-bit files, Float for the rest.
    QAudioFormat::SampleFormat losslessSampleFormat() const;

    // The format read from now on; Int16, Int32 and Float are supported.
    void setSampleFormat(QAudioFormat::SampleFormat format);
    QAudioFormat::SampleFormat sampleFormat() const { return m_sampleFormat; }
    int bytesPerFrame() const;
    // Back to the first frame; false when the file cannot seek.
    bool rewind();
    // Bytes handed out since the last rewind.
    qint64 bytesRead() const { return m_bytesRead; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    sf_count_t readFrames(char* data, sf_count_t frames);

    SNDFILE* m_file = nullptr;
    SF_INFO m_info{};
    QAudioFormat::SampleFormat m_sampleFormat = QAudioFormat::Int16;
    sf_count_t m_framesLeft = 0;
    // The rest of a frame that did not fit into the last read.
    QByteArray m_pending;
    qint64 m_bytesRead = 0;
    // Samples as libsndfile writes them, before they are copied out as bytes.
    std::vector<float> m_scratch;
};

// Plays sound files on the desktop's default audio output.
class AudioPlayer final : public Player {
public:
    // What play and stop fail with when nothing is open: the text the program has
    // always given for it, from the days of the Windows media player.
    static constexpr const char* kNoDeviceOpenText = "No MCI device open";

    AudioPlayer();
    ~AudioPlayer() override;
    Q_DISABLE_COPY_MOVE(AudioPlayer)

    // Fails with "Cannot open <path>: <reason>" when the file cannot be read,
    // there is no audio output, or the output cannot take the file's format.
    Result<> open(const std::string& path) override;
    // Fails with "Cannot play <path>: the audio output could not be opened"
    // when the output refuses to start.
    Result<> play() override;
    Result<> stop() override;
    void close() override;
    // Until the output has given out the file's end, or was stopped.
    bool playing() const override;

    bool isOpen() const { return m_stream != nullptr; }
    // The format sent to the output; invalid when nothing is open.
    QAudioFormat format() const { return m_format; }
    // StoppedState when nothing plays.
    QAudio::State outputState() const;
    // Bytes the output has pulled since playing started.
    qint64 bytesPlayed() const;

private:
    std::string m_path;
    std::unique_ptr<SoundFileStream> m_stream;
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
};

}  // namespace carrowick
