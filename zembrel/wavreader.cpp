// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/wavreader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/error.h"
#include "zembrel/watchdog.h"

namespace carrowick::zembrel {

namespace {

using View = WavReader::View;

const char* const kStalled =
    ": the WAV reader stopped responding on this file, which is probably damaged or on a "
    "disk or share that stopped answering";

View& viewOf(void* user) { return *static_cast<View*>(user); }

sf_count_t viewLength(void* user) { return static_cast<sf_count_t>(viewOf(user).end); }

sf_count_t viewSeek(sf_count_t offset, int whence, void* user) {
    View& v = viewOf(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<sf_count_t>(v.position);
    if (whence == SEEK_END) base = static_cast<sf_count_t>(v.end);
    const sf_count_t to = base + offset;
    if (to < 0) return -1;
    v.position = static_cast<std::uint64_t>(to);
    return to;
}

sf_count_t viewTell(void* user) { return static_cast<sf_count_t>(viewOf(user).position); }

// Reads the file's bytes from `offset` with the header patches applied.
std::uint64_t readPatched(View& v, std::uint64_t offset, unsigned char* out, std::uint64_t size) {
    const std::uint64_t got = v.file->readAt(offset, out, static_cast<std::size_t>(size), v.error);
    const std::vector<HeaderPatch>& patches = v.layout->patches;
    // Sorted by offset and at most 8 bytes long: those before offset - 8 end before it.
    const std::uint64_t from = offset >= 8 ? offset - 8 : 0;
    auto it =
        std::lower_bound(patches.begin(), patches.end(), from,
                         [](const HeaderPatch& p, std::uint64_t at) { return p.offset < at; });
    for (; it != patches.end() && it->offset < offset + got; ++it) {
        const HeaderPatch& p = *it;
        for (std::size_t i = 0; i < p.bytes.size(); ++i) {
            const std::uint64_t at = p.offset + i;
            if (at >= offset && at < offset + got) out[at - offset] = p.bytes[i];
        }
    }
    return got;
}

// The view is the file up to the layout's end with the inserted bytes before
// the file's byte insertAt.
sf_count_t viewRead(void* buffer, sf_count_t count, void* user) {
    View& v = viewOf(user);
    if (count <= 0 || v.position >= v.end) return 0;
    const WavLayout& layout = *v.layout;
    const std::uint64_t insertEnd = layout.insertAt + layout.inserted.size();
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint64_t left =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), v.end - v.position);
    std::uint64_t done = 0;
    while (left > 0) {
        std::uint64_t got = 0;
        if (v.position < layout.insertAt) {
            const std::uint64_t want = std::min(left, layout.insertAt - v.position);
            got = readPatched(v, v.position, out + done, want);
            if (got < want) left = got;
        } else if (v.position < insertEnd) {
            got = std::min(left, insertEnd - v.position);
            std::memcpy(out + done, layout.inserted.data() + (v.position - layout.insertAt), got);
        } else {
            got = readPatched(v, v.position - layout.inserted.size(), out + done, left);
            left = got;
        }
        v.position += got;
        done += got;
        left -= got;
    }
    return static_cast<sf_count_t>(done);
}

}  // namespace

WavReader::WavReader(const std::string& path)
    : m_path(path), m_input(std::make_unique<InputFile>(path)) {
    const std::uint64_t fileSize = m_input->size();
    try {
        m_layout = walkWav(
            [this](std::uint64_t offset, unsigned char* buffer, std::size_t size) {
                int error = 0;
                return m_input->readAt(offset, buffer, size, error) == size;
            },
            fileSize);
    } catch (const Error& e) {
        fail(e.what());
    }
    if (m_layout.missingBytes > 0) {
        fail("truncated WAV file (" + std::to_string(m_layout.missingBytes) +
             " bytes of audio data missing)");
    }
    if (m_layout.dataBytes == 0) fail("no audio data");

    m_view.file = m_input.get();
    m_view.end = m_layout.end + m_layout.inserted.size();
    m_view.layout = &m_layout;
    SF_VIRTUAL_IO io{};
    io.get_filelen = viewLength;
    io.seek = viewSeek;
    io.read = viewRead;
    io.tell = viewTell;
    {
        WatchdogScope watchdog("zembrel: " + path + kStalled);
        m_file = sf_open_virtual(&io, SFM_READ, &m_info, &m_view);
    }
    if (m_file == nullptr) {
        fail(m_view.error != 0
                 ? std::string("cannot read: ") + std::strerror(m_view.error)
                 : std::string("not a readable WAV file (") + sf_strerror(nullptr) + ")");
    }
    const int major = m_info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        fail("not a WAV file");
    }
    if (m_info.channels < 1 || m_info.channels > 2) {
        fail(std::to_string(m_info.channels) +
             " channels; only mono and stereo WAV files can be encoded");
    }
    if (m_info.samplerate < 1000 || m_info.samplerate > 768000) {
        fail("unsupported sample rate " + std::to_string(m_info.samplerate) + " Hz");
    }
    if (m_info.frames <= 0) fail("no audio data");
}

WavReader::~WavReader() {
    if (m_file != nullptr) sf_close(m_file);
}

void WavReader::fail(const std::string& what) {
    if (m_file != nullptr) sf_close(m_file);
    m_file = nullptr;
    m_input->close();
    throw Error(m_path + ": " + what);
}

Mp3Tags WavReader::tags() const {
    return readTags(
        m_layout,
        [this](std::uint64_t offset, unsigned char* buffer, std::size_t size) {
            int error = 0;
            return m_input->readAt(offset, buffer, size, error) == size;
        },
        m_path);
}

bool WavReader::fitsShort() const {
    const int sub = m_info.format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 ||
           sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW || sub == SF_FORMAT_IMA_ADPCM ||
           sub == SF_FORMAT_MS_ADPCM || sub == SF_FORMAT_GSM610;
}

std::size_t WavReader::checked(sf_count_t got) {
    if (m_view.error != 0) {
        throw Error(m_path + ": read error (" + std::strerror(m_view.error) + ")");
    }
    if (got < 0 || sf_error(m_file) != SF_ERR_NO_ERROR) {
        throw Error(m_path + ": read error (" + sf_strerror(m_file) + ")");
    }
    return static_cast<std::size_t>(got);
}

std::size_t WavReader::read(short* buffer, std::size_t count) {
    WatchdogScope watchdog("zembrel: " + m_path + kStalled);
    return checked(sf_readf_short(m_file, buffer, static_cast<sf_count_t>(count)));
}

std::size_t WavReader::read(float* buffer, std::size_t count) {
    sf_count_t got = 0;
    {
        WatchdogScope watchdog("zembrel: " + m_path + kStalled);
        got = sf_readf_float(m_file, buffer, static_cast<sf_count_t>(count));
    }
    const std::size_t frames = checked(got);
    // Float files can hold values the MP3 encoder fails on (NaN, infinities,
    // magnitudes in the millions): silence and a clamp instead.
    const std::size_t samples = frames * static_cast<std::size_t>(m_info.channels);
    for (std::size_t i = 0; i < samples; ++i) {
        float& s = buffer[i];
        if (!std::isfinite(s)) {
            s = 0.0f;
            ++m_repaired;
        } else if (std::fabs(s) > kSampleLimit) {
            s = std::copysign(kSampleLimit, s);
            ++m_repaired;
        }
    }
    return frames;
}

void WavReader::checkComplete(std::int64_t framesRead) const {
    if (framesRead < m_info.frames) {
        throw Error(m_path + ": truncated WAV file (" + std::to_string(framesRead) + " of " +
                    std::to_string(m_info.frames) + " frames could be read)");
    }
}

}  // namespace carrowick::zembrel
