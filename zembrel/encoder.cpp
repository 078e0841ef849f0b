// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/error.h"
#include "zembrel/mp3format.h"
#include "zembrel/wavreader.h"

namespace carrowick::zembrel {

namespace {

// Large blocks keep the per-call cost of the encoder and the writes small.
constexpr std::size_t kBlockFrames = 64 * 1024;
// The encoder's documented worst case for one call's output, for a call whose
// input gives `outFrames` frames at the MP3 rate.
constexpr std::size_t mp3BufferSize(std::size_t outFrames) { return outFrames * 5 / 4 + 7200; }

constexpr int kQualityStandard = 3;
constexpr int kQualityFast = 7;
constexpr int kQualityThorough = 2;

struct LameClose {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using Lame = std::unique_ptr<lame_global_flags, LameClose>;

int emphasisCode(Emphasis e) {
    switch (e) {
        case Emphasis::Us50_15:
            return 1;
        case Emphasis::CcittJ17:
            return 3;  // the header's code for J.17; 2 is reserved
        case Emphasis::None:
            break;
    }
    return 0;
}

int qualityOf(Analysis a) {
    switch (a) {
        case Analysis::Fast:
            return kQualityFast;
        case Analysis::Thorough:
            return kQualityThorough;
        case Analysis::Standard:
            break;
    }
    return kQualityStandard;
}

// A text frame in Latin-1 where it holds, in UTF-16 (with its byte order mark,
// as the library wants it) where not. False when the library refused it.
bool setText(lame_global_flags* g, const char* id, const std::string& text) {
    if (text.empty()) return true;
    std::string latin1;
    if (latin1Of(text, latin1)) return id3tag_set_textinfo_latin1(g, id, latin1.c_str()) == 0;
    std::vector<unsigned short> utf16{0xFEFF};
    for (const char16_t c : utf16Of(text)) utf16.push_back(c);
    utf16.push_back(0);
    return id3tag_set_textinfo_utf16(g, id, utf16.data()) == 0;
}

bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Adds a Latin-1 text frame to an ID3v2.3 tag, after its last frame (before
// any padding), and mends the tag's size.
void appendLatin1Frame(std::vector<unsigned char>& tag, const char* id, const std::string& text) {
    if (tag.size() < 10) return;
    std::size_t end = 10;
    while (end + 10 <= tag.size() && tag[end] != 0) end += 10 + bigEndian32(tag.data() + end + 4);
    end = std::min(end, tag.size());
    const std::uint32_t body = static_cast<std::uint32_t>(text.size() + 1);
    std::vector<unsigned char> frame(id, id + 4);
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back((body >> shift) & 0xFF);
    frame.insert(frame.end(), {0, 0, 0});  // no flags; encoding 0, Latin-1
    frame.insert(frame.end(), text.begin(), text.end());
    tag.insert(tag.begin() + static_cast<std::ptrdiff_t>(end), frame.begin(), frame.end());
    const std::size_t size = tag.size() - 10;
    for (int i = 0; i < 4; ++i) tag[9 - i] = static_cast<unsigned char>((size >> (7 * i)) & 0x7F);
}

void setComment(lame_global_flags* g, const std::string& text) {
    if (text.empty()) return;
    std::string latin1;
    if (latin1Of(text, latin1)) {
        id3tag_set_comment_latin1(g, "eng", "", latin1.c_str());
        return;
    }
    std::vector<unsigned short> utf16{0xFEFF};
    for (const char16_t c : utf16Of(text)) utf16.push_back(c);
    utf16.push_back(0);
    const unsigned short noDescription[] = {0xFEFF, 0};
    id3tag_set_comment_utf16(g, "eng", noDescription, utf16.data());
}

// An ID3v2.3 tag only (the ID3v1 tag at the end cuts text to 30 bytes of
// Latin-1), handed out by tagBytes() instead of in the encoded stream, so the
// info tag's offset is known.
// Returns a genre the library would not take, for appendLatin1Frame.
std::string setTags(lame_global_flags* g, const Mp3Tags& tags) {
    id3tag_init(g);
    id3tag_v2_only(g);
    lame_set_write_id3tag_automatic(g, 0);
    setText(g, "TIT2", tags.title);
    setText(g, "TPE1", tags.artist);
    setText(g, "TALB", tags.album);
    setText(g, "TYER", tags.year);
    setComment(g, tags.comment);
    setText(g, "TRCK", tags.track);
    setText(g, "TCOP", tags.copyright);
    if (!tags.originator.empty()) setText(g, "TXXX", "BWF Originator=" + tags.originator);
    // The library writes a number of the ID3v1 list as its genre's name and
    // drops any other number; one of those is written as it stands, after.
    if (!setText(g, "TCON", tags.genre) && allDigits(tags.genre)) return tags.genre;
    return {};
}

std::vector<unsigned char> tagBytes(lame_global_flags* g) {
    std::vector<unsigned char> tag(4096);
    std::size_t size = lame_get_id3v2_tag(g, tag.data(), tag.size());
    if (size > tag.size()) {
        tag.resize(size);
        size = lame_get_id3v2_tag(g, tag.data(), tag.size());
    }
    tag.resize(std::min(size, tag.size()));
    return tag;
}

// `genre`: a genre number the library refused, to add to the tag by hand.
Lame setUp(const Options& options, int outRate, const WavReader& input, std::string& genre) {
    Lame gf(lame_init());
    if (!gf) throw Error("cannot start the MP3 encoder");
    lame_global_flags* g = gf.get();
    lame_set_num_channels(g, input.channels());
    lame_set_in_samplerate(g, input.sampleRate());
    switch (options.mode) {
        case RateMode::Constant:
            // Without this the encoder may drop the rate to fit a low bitrate.
            lame_set_out_samplerate(g, outRate);
            lame_set_VBR(g, vbr_off);
            lame_set_brate(g, options.bitrate);
            break;
        case RateMode::Variable:
            // As lame -V: its default variable-bitrate method, and the sample
            // rate left to the encoder, which lowers it at the smallest qualities.
            lame_set_VBR(g, vbr_default);
            lame_set_VBR_quality(g, static_cast<float>(options.vbrQuality));
            break;
        case RateMode::Average:
            lame_set_VBR(g, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(g, options.bitrate);
            break;
    }
    if (input.channels() == 1 || options.downmix) lame_set_mode(g, MONO);
    lame_set_copyright(g, options.copyright ? 1 : 0);
    lame_set_original(g, options.original ? 1 : 0);
    lame_set_error_protection(g, options.crc ? 1 : 0);
    lame_set_emphasis(g, emphasisCode(options.emphasis));
    // Without -p, -V and --abr keep the encoder's own quality for them, as lame does.
    if (options.mode == RateMode::Constant || options.analysis != Analysis::Standard) {
        lame_set_quality(g, qualityOf(options.analysis));
    }
    lame_set_bWriteVbrTag(g, 1);
    if (options.tags) genre = setTags(g, input.tags());
    if (lame_init_params(g) < 0) {
        throw Error(input.path() + ": the MP3 encoder refuses these settings");
    }
    // The encoder snaps values it dislikes; a file with other values than asked is a failure.
    if (options.mode == RateMode::Constant &&
        (lame_get_brate(g) != options.bitrate || lame_get_out_samplerate(g) != outRate)) {
        throw Error(input.path() + ": the MP3 encoder cannot keep " +
                    std::to_string(options.bitrate) + " kbit/s at " + std::to_string(outRate) +
                    " Hz");
    }
    return gf;
}

int toInt(std::size_t n) { return static_cast<int>(n); }

}  // namespace

EncodeResult encode(const Options& options, int mp3Rate, WavReader& input, Mp3Sink& output,
                    const EncodeProgress& progress, std::int64_t frameLimit) {
    std::string genre;
    Lame gf = setUp(options, mp3Rate, input, genre);
    lame_global_flags* g = gf.get();
    EncodeResult result;
    const std::size_t channels = static_cast<std::size_t>(input.channels());
    const std::size_t inRate = static_cast<std::size_t>(input.sampleRate());
    result.mp3Rate = lame_get_out_samplerate(g);
    const std::size_t outRate = static_cast<std::size_t>(result.mp3Rate);
    // When resampling up, a block gives more MP3 frames than it has input
    // frames; smaller blocks keep the output of one call within the buffer.
    const std::size_t blockFrames =
        outRate > inRate ? std::max<std::size_t>(1152, kBlockFrames * inRate / outRate)
                         : kBlockFrames;
    std::vector<unsigned char> mp3(mp3BufferSize(blockFrames * outRate / inRate + 1152));
    std::vector<short> shorts;
    std::vector<float> floats;
    const bool useShorts = input.fitsShort();
    if (useShorts) {
        shorts.resize(blockFrames * channels);
    } else {
        floats.resize(blockFrames * channels);
    }

    // The tag goes first; the info tag's frame follows it.
    std::vector<unsigned char> tag = options.tags ? tagBytes(g) : std::vector<unsigned char>();
    if (!genre.empty()) appendLatin1Frame(tag, "TCON", genre);
    output.write(tag.data(), tag.size());

    std::int64_t& done = result.frames;
    for (;;) {
        std::size_t want = blockFrames;
        if (frameLimit >= 0) {
            want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(blockFrames), frameLimit - done));
            if (want == 0) break;
        }
        const std::size_t got =
            useShorts ? input.read(shorts.data(), want) : input.read(floats.data(), want);
        if (got == 0) break;
        int bytes = 0;
        if (useShorts) {
            bytes = channels == 2 ? lame_encode_buffer_interleaved(g, shorts.data(), toInt(got),
                                                                   mp3.data(), toInt(mp3.size()))
                                  : lame_encode_buffer(g, shorts.data(), nullptr, toInt(got),
                                                       mp3.data(), toInt(mp3.size()));
        } else {
            bytes = channels == 2
                        ? lame_encode_buffer_interleaved_ieee_float(g, floats.data(), toInt(got),
                                                                    mp3.data(), toInt(mp3.size()))
                        : lame_encode_buffer_ieee_float(g, floats.data(), nullptr, toInt(got),
                                                        mp3.data(), toInt(mp3.size()));
        }
        if (bytes < 0) {
            throw Error(input.path() + ": the MP3 encoder failed (code " + std::to_string(bytes) +
                        ")");
        }
        output.write(mp3.data(), static_cast<std::size_t>(bytes));
        done += static_cast<std::int64_t>(got);
        if (progress) progress(done);
    }
    if (done == 0) throw Error(input.path() + ": no audio data");
    if (frameLimit < 0) input.checkComplete(done);

    const int tail = lame_encode_flush(g, mp3.data(), toInt(mp3.size()));
    if (tail < 0) throw Error(input.path() + ": the MP3 encoder failed at the end");
    output.write(mp3.data(), static_cast<std::size_t>(tail));

    // The first frame was a placeholder for the info tag (length, delay and
    // padding, which let players play the file gaplessly); fill it in now.
    const std::size_t tagSize = lame_get_lametag_frame(g, mp3.data(), mp3.size());
    if (tagSize > 0 && tagSize <= mp3.size()) {
        output.writeAt(tag.size(), mp3.data(), tagSize);
        result.gaplessTag = true;
    }
    return result;
}

}  // namespace carrowick::zembrel
