// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz target's seed corpus into the folder given: short WAV files
// in every encoding and container the reader takes, some with the metadata
// chunks the WAV library parses, and a few with unset lengths, each after the
// name the target gives it (a length byte and the name's bytes; some names in
// bytes no code page shows). WAV files named after the folder join them.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Short, so that the fuzzer's mutations stay cheap.
constexpr sf_count_t kFrames = 600;

struct Seed {
    const char* name;
    int format;
    int channels;
    int rate;
    bool metadata;
};

bool writeSeed(const std::string& folder, const Seed& s) {
    SF_INFO info{};
    info.channels = s.channels;
    info.samplerate = s.rate;
    info.format = s.format;
    const std::string path = folder + "/" + s.name + ".wav";
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "make_seeds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    if (s.metadata) {
        sf_set_string(f, SF_STR_TITLE, "Track 01");
        sf_set_string(f, SF_STR_ARTIST, "Ann");
        sf_set_string(f, SF_STR_COMMENT, "take two");
        SF_CUES cues{};
        cues.cue_count = 2;
        cues.cue_points[0].indx = 1;
        cues.cue_points[0].sample_offset = 10;
        cues.cue_points[1].indx = 2;
        cues.cue_points[1].sample_offset = 300;
        sf_command(f, SFC_SET_CUE, &cues, sizeof cues);
        SF_INSTRUMENT inst{};
        inst.basenote = 60;
        inst.loop_count = 1;
        inst.loops[0].mode = SF_LOOP_FORWARD;
        inst.loops[0].start = 0;
        inst.loops[0].end = 500;
        inst.loops[0].count = 1;
        sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
        SF_BROADCAST_INFO bext{};
        std::snprintf(bext.description, sizeof bext.description, "%s", "field recording");
        sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
    }
    std::vector<float> samples(static_cast<std::size_t>(kFrames * s.channels));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    sf_writef_float(f, samples.data(), kFrames);
    sf_close(f);
    return true;
}

// A copy of `from` whose data chunk length reads `length`, as a recorder that
// died before closing the file leaves it.
void unsetLength(const std::string& folder, const char* from, const char* to,
                 unsigned char length) {
    std::ifstream in(folder + "/" + from + ".wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 12; i + 8 <= bytes.size(); ++i) {
        if (std::string(&bytes[i], 4) == "data") {
            for (std::size_t k = 0; k < 4; ++k) bytes[i + 4 + k] = static_cast<char>(length);
            break;
        }
    }
    std::ofstream(folder + "/" + to + ".wav", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

// The fuzz target's input for a WAV file: the name's length, the name, the WAV.
void writeInput(const std::string& path, const std::string& name, const std::vector<char>& wav) {
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(name.size()));
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_seeds folder [more.wav...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int wav = SF_FORMAT_WAV;
    const Seed seeds[] = {
        {"pcm16-stereo-44100", wav | SF_FORMAT_PCM_16, 2, 44100, false},
        {"pcm16-mono-8000-meta", wav | SF_FORMAT_PCM_16, 1, 8000, true},
        {"u8-mono-11025", wav | SF_FORMAT_PCM_U8, 1, 11025, false},
        {"pcm24-stereo-96000", wav | SF_FORMAT_PCM_24, 2, 96000, false},
        {"pcm32-mono-22050-meta", wav | SF_FORMAT_PCM_32, 1, 22050, true},
        {"float-stereo-48000", wav | SF_FORMAT_FLOAT, 2, 48000, false},
        {"double-mono-1000", wav | SF_FORMAT_DOUBLE, 1, 1000, false},
        {"ulaw-mono-8000", wav | SF_FORMAT_ULAW, 1, 8000, false},
        {"alaw-stereo-8000", wav | SF_FORMAT_ALAW, 2, 8000, false},
        {"ima-adpcm-stereo-22050", wav | SF_FORMAT_IMA_ADPCM, 2, 22050, false},
        {"ms-adpcm-mono-16000", wav | SF_FORMAT_MS_ADPCM, 1, 16000, false},
        {"gsm-mono-8000", wav | SF_FORMAT_GSM610, 1, 8000, false},
        {"g721-mono-8000", wav | SF_FORMAT_G721_32, 1, 8000, false},
        {"wavex-pcm16-stereo-44100-meta", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 44100, true},
        {"wavex-float-mono-32000", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1, 32000, false},
        {"rifx-pcm16-stereo-44100", wav | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2, 44100, false},
        {"rifx-pcm24-mono-12000", wav | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 1, 12000, false},
        {"rf64-pcm16-stereo-44100", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 44100, false},
        {"rf64-float-mono-24000-meta", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 1, 24000, true},
    };
    bool ok = true;
    for (const Seed& s : seeds) ok = writeSeed(folder, s) && ok;
    unsetLength(folder, "pcm16-stereo-44100", "unset-length-0", 0x00);
    unsetLength(folder, "pcm16-stereo-44100", "unset-length-ff", 0xff);
    unsetLength(folder, "rifx-pcm16-stereo-44100", "rifx-unset-length-ff", 0xff);

    // Each WAV as an input under its own name, a few under names of odd bytes.
    const char* const oddNames[] = {"bad\x81name", "del\x7f", "Gr\xfc\xdf", "   ", "\xc2\x85x"};
    std::vector<std::string> wavs;
    for (const Seed& s : seeds) wavs.push_back(folder + "/" + s.name + ".wav");
    for (const char* extra : {"unset-length-0", "unset-length-ff", "rifx-unset-length-ff"})
        wavs.push_back(folder + "/" + extra + ".wav");
    for (int i = 2; i < argc; ++i) wavs.push_back(argv[i]);
    std::size_t n = 0;
    for (const std::string& wav : wavs) {
        const std::vector<char> bytes = readAll(wav);
        const std::size_t slash = wav.find_last_of('/');
        std::string name = wav.substr(slash == std::string::npos ? 0 : slash + 1);
        name = name.substr(0, std::min<std::size_t>(name.size() - 4, 63));
        writeInput(folder + "/" + std::to_string(n) + ".input", name, bytes);
        if (n < std::size(oddNames))
            writeInput(folder + "/" + std::to_string(n) + "-odd.input", oddNames[n], bytes);
        if (wav.rfind(folder + "/", 0) == 0) std::remove(wav.c_str());
        ++n;
    }
    return ok ? 0 : 1;
}
