#include "zembrel/wavreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace carrowick::zembrel {

namespace {

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool readAt(int fd, off_t offset, unsigned char* buffer, std::size_t size) {
    return pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// libsndfile quietly shortens a data chunk that runs past the end of the file,
// so a cut-off copy would encode as if whole; walk the RIFF chunks to find out.
// Returns the missing byte count, 0 when complete or when sizes are not declared.
std::uint64_t missingDataBytes(int fd, std::uint64_t fileSize) {
    unsigned char head[12];
    if (!readAt(fd, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return 0;  // not little-endian RIFF: left to libsndfile
    }
    std::uint64_t offset = 12;
    unsigned char chunk[8];
    while (offset + 8 <= fileSize && readAt(fd, static_cast<off_t>(offset), chunk, 8)) {
        const std::uint32_t size = le32(chunk + 4);
        const std::uint64_t body = offset + 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // 0 and 0xFFFFFFFF mark streams written without knowing their length.
            if (size == 0 || size == 0xFFFFFFFFu) return 0;
            return body + size > fileSize ? body + size - fileSize : 0;
        }
        offset = body + size + (size & 1u);
    }
    return 0;
}

}  // namespace

WavReader::WavReader(const std::string& path) : m_path(path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(path + ": cannot open: " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw Error(path + ": not a regular file");
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    const std::uint64_t missing = missingDataBytes(fd, static_cast<std::uint64_t>(st.st_size));
    if (missing > 0) {
        close(fd);
        throw Error(path + ": truncated WAV file (" + std::to_string(missing) +
                    " bytes of audio data missing)");
    }
    m_file = sf_open_fd(fd, SFM_READ, &m_info, SF_TRUE);
    if (m_file == nullptr) {
        throw Error(path + ": not a readable WAV file (" + sf_strerror(nullptr) + ")");
    }
    const int major = m_info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
        sf_close(m_file);
        m_file = nullptr;
        throw Error(path + ": not a WAV file");
    }
    if (m_info.channels < 1 || m_info.channels > 2) {
        sf_close(m_file);
        m_file = nullptr;
        throw Error(path + ": " + std::to_string(m_info.channels) +
                    " channels; only mono and stereo WAV files can be encoded");
    }
    if (m_info.samplerate < 1000 || m_info.samplerate > 768000) {
        sf_close(m_file);
        m_file = nullptr;
        throw Error(path + ": unsupported sample rate " + std::to_string(m_info.samplerate) +
                    " Hz");
    }
}

WavReader::~WavReader() {
    if (m_file != nullptr) sf_close(m_file);
}

bool WavReader::fitsShort() const {
    const int sub = m_info.format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 ||
           sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW || sub == SF_FORMAT_IMA_ADPCM ||
           sub == SF_FORMAT_MS_ADPCM || sub == SF_FORMAT_GSM610;
}

std::size_t WavReader::checked(sf_count_t got) {
    if (got < 0 || sf_error(m_file) != SF_ERR_NO_ERROR) {
        throw Error(m_path + ": read error (" + sf_strerror(m_file) + ")");
    }
    return static_cast<std::size_t>(got);
}

std::size_t WavReader::read(short* buffer, std::size_t count) {
    return checked(sf_readf_short(m_file, buffer, static_cast<sf_count_t>(count)));
}

std::size_t WavReader::read(float* buffer, std::size_t count) {
    return checked(sf_readf_float(m_file, buffer, static_cast<sf_count_t>(count)));
}

void WavReader::checkComplete(std::int64_t framesRead) const {
    if (framesRead < m_info.frames) {
        throw Error(m_path + ": truncated WAV file (" + std::to_string(framesRead) + " of " +
                    std::to_string(m_info.frames) + " frames could be read)");
    }
}

}  // namespace carrowick::zembrel
