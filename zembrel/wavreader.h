#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace carrowick::zembrel {

// Reads a WAV file in blocks through libsndfile. Refuses what is not a WAV,
// has more than two channels, or is shorter than its header says.
class WavReader final {
public:
    // Throws carrowick::Error naming `path` when the file cannot be used.
    explicit WavReader(const std::string& path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    const std::string& path() const { return m_path; }
    int channels() const { return m_info.channels; }
    int sampleRate() const { return m_info.samplerate; }
    std::int64_t frames() const { return m_info.frames; }
    // True when 16 bits hold every sample exactly, so reading shorts loses nothing.
    bool fitsShort() const;
    // The file's device and inode, to tell when the output would overwrite it.
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

    // Read up to `count` interleaved frames; 0 at the end. Throw on a read error.
    std::size_t read(short* buffer, std::size_t count);
    std::size_t read(float* buffer, std::size_t count);

    // Throws when fewer frames were read than the file's header promises.
    void checkComplete(std::int64_t framesRead) const;

private:
    std::size_t checked(sf_count_t got);

    std::string m_path;
    SF_INFO m_info{};
    SNDFILE* m_file = nullptr;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

}  // namespace carrowick::zembrel
