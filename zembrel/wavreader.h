// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "zembrel/inputfile.h"
#include "zembrel/wavlayout.h"
#include "zembrel/wavtags.h"

namespace carrowick::zembrel {

// Reads a WAV file (RIFF, RIFX or RF64) in blocks through libsndfile, after
// walking its chunks itself: refuses what is not a regular file or not a WAV,
// what has more than two channels or no audio, a chunk that runs past its
// parent, and a file shorter than its header says. A data chunk whose length
// was never filled in is read to the end of the file.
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
    // The data chunk's length was unset and the audio was taken to the end of the file.
    bool lengthUnknown() const { return m_layout.lengthUnknown; }
    // What else was mended in the header (a line without the file's name), or empty.
    const std::string& mended() const { return m_layout.mended; }
    // Metadata that was damaged and left out, a line each without the file's name.
    const std::vector<std::string>& metadataNotes() const { return m_layout.notes; }
    // Float samples that were not numbers or beyond kSampleLimit, and were
    // replaced by silence or clamped so that the MP3 encoder can take them.
    std::int64_t repairedSamples() const { return m_repaired; }
    // The MP3 tags from the file's LIST/INFO and bext chunks, the title from
    // its name where it has none.
    Mp3Tags tags() const;
    // The file's identity, to tell when the output would overwrite it.
    const FileIdentity& identity() const { return m_input->identity(); }

    // Read up to `count` interleaved frames; 0 at the end. Throw on a read error.
    std::size_t read(short* buffer, std::size_t count);
    std::size_t read(float* buffer, std::size_t count);

    // Throws when fewer frames were read than the file's header promises.
    void checkComplete(std::int64_t framesRead) const;

    // The library's view of the file: the file up to the layout's end, with
    // the header patches applied and the layout's bytes inserted (`end` is the
    // view's length). Public for the callbacks only.
    struct View {
        const InputFile* file = nullptr;
        std::uint64_t end = 0;
        std::uint64_t position = 0;
        const WavLayout* layout = nullptr;
        int error = 0;  // errno of a failed read
    };

private:
    [[noreturn]] void fail(const std::string& what);
    std::size_t checked(sf_count_t got);

    std::string m_path;
    WavLayout m_layout;
    View m_view;
    SF_INFO m_info{};
    SNDFILE* m_file = nullptr;
    std::unique_ptr<InputFile> m_input;
    std::int64_t m_repaired = 0;
};

// Float samples beyond this size (full scale is 1) are clamped: far past any
// real signal, well inside what the MP3 encoder handles without failing.
inline constexpr float kSampleLimit = 16.0f;

}  // namespace carrowick::zembrel
