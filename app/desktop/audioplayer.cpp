// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/audioplayer.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/oneline.h"
#include "base/regularfile.h"

namespace carrowick {

namespace {

// libsndfile's texts end in a full stop; the error box adds its own.
std::string trimmedReason(std::string reason) {
    while (!reason.empty() &&
           (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n')) {
        reason.pop_back();
    }
    return reason.empty() ? std::string("unknown error") : reason;
}

// The file opened for reading, only when it is a regular file: a FIFO put in a
// WAV's place would keep the open waiting for a writer, a device would never
// end, and the window with them. Throws "Cannot open <path>: <reason>".
int openForPreview(const std::string& path) {
    const RegularFile file = openRegularFile(path);
    if (file.notRegular) throw Error("Cannot open " + oneLine(path) + ": not a regular file");
    if (file.fd < 0) throw Error("Cannot open " + oneLine(path) + ": " + std::strerror(file.error));
    return file.fd;
}

int bytesPerSample(QAudioFormat::SampleFormat format) {
    return format == QAudioFormat::Int16 ? 2 : 4;
}

}  // namespace

SoundFileStream::SoundFileStream(const std::string& path) {
    // libsndfile closes the descriptor with the file, also when the open fails.
    m_file = sf_open_fd(openForPreview(path), SFM_READ, &m_info, SF_TRUE);
    if (m_file == nullptr) {
        throw Error("Cannot open " + oneLine(path) + ": " + trimmedReason(sf_strerror(nullptr)));
    }
    if (m_info.channels < 1 || m_info.samplerate < 1) {
        sf_close(m_file);
        m_file = nullptr;
        throw Error("Cannot open " + oneLine(path) + ": the file holds no sound");
    }
    m_framesLeft = m_info.frames;
    m_sampleFormat = losslessSampleFormat();
    // Unbuffered: the output gets exactly what it asks for, nothing is read ahead.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

SoundFileStream::~SoundFileStream() {
    QIODevice::close();
    if (m_file != nullptr) sf_close(m_file);
}

QAudioFormat::SampleFormat SoundFileStream::losslessSampleFormat() const {
    switch (m_info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
            return QAudioFormat::Int16;
        default:
            return QAudioFormat::Float;
    }
}

void SoundFileStream::setSampleFormat(QAudioFormat::SampleFormat format) {
    m_sampleFormat = format;
    m_pending.clear();
}

int SoundFileStream::bytesPerFrame() const {
    return bytesPerSample(m_sampleFormat) * m_info.channels;
}

bool SoundFileStream::rewind() {
    if (sf_seek(m_file, 0, SEEK_SET) < 0) return false;
    m_framesLeft = m_info.frames;
    m_pending.clear();
    m_bytesRead = 0;
    return true;
}

qint64 SoundFileStream::bytesAvailable() const {
    return QIODevice::bytesAvailable() + m_pending.size() +
           static_cast<qint64>(m_framesLeft) * bytesPerFrame();
}

bool SoundFileStream::atEnd() const {
    return m_framesLeft <= 0 && m_pending.isEmpty() && QIODevice::bytesAvailable() == 0;
}

sf_count_t SoundFileStream::readFrames(char* data, sf_count_t frames) {
    // Read into storage aligned for the sample type; `data` may sit at any byte.
    std::vector<float>& scratch = m_scratch;
    scratch.resize(static_cast<std::size_t>(frames * m_info.channels));
    sf_count_t got = 0;
    switch (m_sampleFormat) {
        case QAudioFormat::Int16:
            got = sf_readf_short(m_file, reinterpret_cast<short*>(scratch.data()), frames);
            break;
        case QAudioFormat::Int32:
            got = sf_readf_int(m_file, reinterpret_cast<int*>(scratch.data()), frames);
            break;
        default:
            got = sf_readf_float(m_file, scratch.data(), frames);
            break;
    }
    if (got < 0) got = 0;
    std::memcpy(data, scratch.data(), static_cast<std::size_t>(got * bytesPerFrame()));
    // A file shorter than its header says ends here.
    m_framesLeft = got < frames ? 0 : m_framesLeft - got;
    return got;
}

qint64 SoundFileStream::readData(char* data, qint64 maxSize) {
    qint64 done = 0;
    if (!m_pending.isEmpty()) {
        const qint64 n = std::min<qint64>(maxSize, m_pending.size());
        std::memcpy(data, m_pending.constData(), static_cast<std::size_t>(n));
        m_pending.remove(0, n);
        done += n;
    }
    const int frameBytes = bytesPerFrame();
    const sf_count_t whole = std::min<sf_count_t>((maxSize - done) / frameBytes, m_framesLeft);
    if (whole > 0) done += readFrames(data + done, whole) * frameBytes;
    // The output may ask for less than a frame: hand out part of one, keep the rest.
    const qint64 room = maxSize - done;
    if (room > 0 && room < frameBytes && m_framesLeft > 0) {
        QByteArray frame(frameBytes, Qt::Uninitialized);
        if (readFrames(frame.data(), 1) == 1) {
            std::memcpy(data + done, frame.constData(), static_cast<std::size_t>(room));
            m_pending = frame.mid(room);
            done += room;
        }
    }
    m_bytesRead += done;
    return done;
}

qint64 SoundFileStream::writeData(const char*, qint64) { return -1; }

AudioPlayer::AudioPlayer() = default;

AudioPlayer::~AudioPlayer() { close(); }

Result<> AudioPlayer::open(const std::string& path) {
    close();
    std::unique_ptr<SoundFileStream> stream;
    // The stream's constructor can only throw; what it says is this call's failure.
    try {
        stream = std::make_unique<SoundFileStream>(path);
    } catch (const Error& e) {
        return Failure(e.what());
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return Failure("Cannot open " + oneLine(path) + ": no audio output device");

    // The file's own rate and channels, in the first sample format the output
    // takes, preferring one that loses nothing.
    const QAudioFormat::SampleFormat lossless = stream->losslessSampleFormat();
    std::vector<QAudioFormat::SampleFormat> candidates{lossless};
    for (auto f : {QAudioFormat::Float, QAudioFormat::Int32, QAudioFormat::Int16}) {
        if (f != lossless) candidates.push_back(f);
    }
    QAudioFormat format;
    format.setSampleRate(stream->sampleRate());
    format.setChannelCount(stream->channels());
    bool supported = false;
    for (auto f : candidates) {
        format.setSampleFormat(f);
        if (device.isFormatSupported(format)) {
            supported = true;
            break;
        }
    }
    if (!supported) {
        return Failure("Cannot open " + oneLine(path) + ": the audio output cannot play " +
                       std::to_string(stream->channels()) + " channels at " +
                       std::to_string(stream->sampleRate()) + " Hz");
    }
    stream->setSampleFormat(format.sampleFormat());

    m_path = path;
    m_stream = std::move(stream);
    m_device = device;
    m_format = format;
    return {};
}

Result<> AudioPlayer::play() {
    if (!m_stream) return Failure(kNoDeviceOpenText);
    m_sink.reset();
    m_stream->rewind();
    m_sink = std::make_unique<QAudioSink>(m_device, m_format);
    QAudioSink* sink = m_sink.get();
    SoundFileStream* stream = m_stream.get();
    // At the end of the file the output runs dry: stop it so it lets the device
    // go, leaving the file open, once what it still holds has been heard.
    const QAudioFormat format = m_format;
    QObject::connect(
        sink, &QAudioSink::stateChanged, sink, [sink, stream, format](QAudio::State state) {
            if (state != QAudio::IdleState || !stream->atEnd()) return;
            const auto heldMs =
                format.durationForBytes(static_cast<qint32>(sink->bufferSize())) / 1000;
            QTimer::singleShot(static_cast<int>(heldMs) + 100, sink, [sink] {
                if (sink->state() == QAudio::IdleState) sink->stop();
            });
        });
    sink->start(stream);
    const QAudio::Error error = sink->error();
    if (error == QAudio::OpenError || error == QAudio::IOError) {
        m_sink.reset();
        return Failure("Cannot play " + oneLine(m_path) + ": the audio output could not be opened");
    }
    return {};
}

Result<> AudioPlayer::stop() {
    if (!m_stream) return Failure(kNoDeviceOpenText);
    if (m_sink) m_sink->stop();
    return {};
}

void AudioPlayer::close() {
    m_sink.reset();
    m_stream.reset();
    m_path.clear();
    m_format = QAudioFormat();
}

bool AudioPlayer::playing() const { return outputState() != QAudio::StoppedState; }

QAudio::State AudioPlayer::outputState() const {
    return m_sink ? m_sink->state() : QAudio::StoppedState;
}

qint64 AudioPlayer::bytesPlayed() const { return m_stream ? m_stream->bytesRead() : 0; }

}  // namespace carrowick
