// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/options.h"

#include <algorithm>

#include "zembrel/mp3format.h"

namespace carrowick::zembrel {

namespace {

// A whole number of at most four digits, or -1.
int smallNumber(const std::string& text) {
    // Only plain ASCII digits pass, so a sign, a space, a point or an empty text is refused: "+5",
    // "1.5" and "" all give -1. The limit of four digits also keeps std::stoi() below in range,
    // which would otherwise throw std::out_of_range instead of a UsageError. Leading zeros are
    // accepted: "0128" is 128.
    const bool digits =
        !text.empty() && text.size() <= 4 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // No caller tests for -1 by itself. It has to fail the caller's own check of the value, so a
    // new caller needs a check that refuses -1 as well.
    return digits ? std::stoi(text) : -1;
}

// Checks only that some MP3 sample rate has this bitrate. The input's rate is not known yet; run()
// passes the bitrate to chooseMp3Rate() once the WAV is open. The message quotes the text as
// typed, since `value` is just -1 for something like "12x".
int parseBitrate(const std::string& text) {
    const int value = smallNumber(text);
    if (!isMp3Bitrate(value)) {
        throw UsageError("-b " + text + ": not an MP3 bitrate (" + bitrateList(allMp3Bitrates()) +
                         " kbit/s)");
    }
    return value;
}

// The scale runs backwards: the best quality is the lowest number, so kBestVbrQuality is the lower
// bound. The 0 and 9 in the message are written out by hand and have to change together with the
// two constants.
int parseVbrQuality(const std::string& text) {
    const int value = smallNumber(text);
    if (value < kBestVbrQuality || value > kSmallestVbrQuality) {
        throw UsageError("-V " + text + ": the quality must be a whole number from 0 (best) to 9 " +
                         "(smallest file)");
    }
    return value;
}

// Unlike -b, any whole number in the range will do, as an average need not be a bitrate that a
// single frame can have: --abr 137 is accepted where -b 137 is refused.
int parseAverage(const std::string& text) {
    const int value = smallNumber(text);
    if (value < kLowestAverage || value > kHighestAverage) {
        throw UsageError("--abr " + text + ": the average bitrate must be a whole number from " +
                         std::to_string(kLowestAverage) + " to " + std::to_string(kHighestAverage) +
                         " kbit/s");
    }
    return value;
}

// Gives the option's spelling for a mode, for comparison and for messages. The results are string
// literals, so parseOptions() can keep the pointer for as long as it likes.
const char* optionOf(RateMode mode) {
    switch (mode) {
        case RateMode::Variable:
            return "-V";
        case RateMode::Average:
            return "--abr";
        case RateMode::Constant:
            break;
    }
    // Reached through the Constant case. The switch has no default, so a mode added without a case
    // of its own would also be reported as -b.
    return "-b";
}

// The value of an option that takes 1 or 2, as that number.
int oneOrTwo(const std::string& option, const std::string& value, const char* what) {
    // The text is compared whole, not read as a number, so "01" is refused here although
    // smallNumber() would take it as 1.
    if (value == "1") return 1;
    if (value == "2") return 2;
    throw UsageError(option + " " + value + ": " + what + " must be 1 or 2");
}

}  // namespace

// Reads the arguments once, from left to right, and throws UsageError at the first fault, which
// runMain() turns into exit status 2. Options come first, then exactly two paths. With -h or
// --version it returns early with the paths not filled in, so the caller has to look at `help` and
// `version` before using them.
Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    // The first of -b, -V and --abr given; another one of them is a fault.
    const char* rateOption = nullptr;
    // Called before the value is parsed, so a clash of modes is reported ahead of a bad value: "-b
    // 128 -V x" complains about -b and -V together, not about x. Repeating the same option is
    // allowed and the last value wins: "-b 128 -b 192" gives 192.
    auto chooseMode = [&](RateMode mode, const std::string& value) {
        const char* option = optionOf(mode);
        if (rateOption != nullptr && std::string(rateOption) != option) {
            throw UsageError(std::string(option) + " " + value + ": cannot be used with " +
                             rateOption + " (give one of -b for a constant bitrate, -V for a " +
                             "variable one, --abr for an average one)");
        }
        rateOption = option;
        options.mode = mode;
    };
    // Declared outside the loop because valueOf() moves it and the count of paths after the loop
    // starts from it.
    std::size_t i = 0;
    // Steps `i` onto the value, and the loop's own ++i then passes it, so it must be called
    // exactly once for each option that takes a value. The next argument is taken whatever it
    // looks like: in "-b -V 2" the value of -b is "-V", which parseBitrate() refuses. The
    // reference points into `args`, so it stays good when `i` moves on.
    auto valueOf = [&](const std::string& option) -> const std::string& {
        if (i + 1 >= args.size()) throw UsageError(option + ": missing value");
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Steps past the "--" itself, so that what follows counts as paths: "-- -a.wav b.mp3"
        // leaves `i` at 1 and two paths.
        if (arg == "--") {
            ++i;
            break;
        }
        // The first argument that is no option ends the options for good. An empty argument or a
        // lone "-" counts as a path too. An option placed after a path is therefore not
        // recognised: "in.wav -b 128 out.mp3" stops at index 0 with four arguments left and fails
        // below on "128".
        if (arg.size() < 2 || arg[0] != '-') break;
        // Takes effect when reached, not before: "-h -b 7" shows the help, while "-b 7 -h" has
        // already failed on the 7.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return options;
        } else if (arg == "--version") {
            options.version = true;
            return options;
        } else if (arg == "-b") {
            const std::string& value = valueOf(arg);
            chooseMode(RateMode::Constant, value);
            options.bitrate = parseBitrate(value);
        } else if (arg == "-V") {
            const std::string& value = valueOf(arg);
            chooseMode(RateMode::Variable, value);
            options.vbrQuality = parseVbrQuality(value);
        } else if (arg == "--abr") {
            const std::string& value = valueOf(arg);
            chooseMode(RateMode::Average, value);
            // Shares the field with -b; `mode` tells whether it is a constant or an average
            // bitrate. chooseMode() sees to it that the two options cannot both write it in one
            // run.
            options.bitrate = parseAverage(value);
        } else if (arg == "-y") {
            options.copyright = true;
        } else if (arg == "-o") {
            // Takes no value and has nothing to do with the output path: in "-o a b" the input is
            // a and the output b.
            options.original = true;
        } else if (arg == "-c") {
            options.crc = true;
        } else if (arg == "-dm") {
            options.downmix = true;
        } else if (arg == "-z") {
            options.highPriority = true;
        } else if (arg == "--no-tags") {
            options.tags = false;
        } else if (arg == "--progress") {
            options.progressLines = true;
        } else if (arg == "-e") {
            // oneOrTwo() returns 1 or 2 or throws, so the other branch here means exactly 2; the
            // same holds for -p.
            options.emphasis = oneOrTwo(arg, valueOf(arg), "emphasis") == 1 ? Emphasis::Us50_15
                                                                            : Emphasis::CcittJ17;
        } else if (arg == "-p") {
            options.analysis = oneOrTwo(arg, valueOf(arg), "psychoacoustic model") == 1
                                   ? Analysis::Fast
                                   : Analysis::Thorough;
        } else {
            // Options are matched as whole words, so joined forms such as "-yo" or "-b128" end up
            // here as well.
            throw UsageError(arg + ": unknown option (see zembrel -h)");
        }
    }
    // The number of arguments left for the paths. The subtraction is unsigned; the std::min()
    // keeps it from wrapping round to a huge count should `i` ever stand past the end.
    const std::size_t rest = args.size() - std::min(i, args.size());
    if (rest < 2) {
        // args[i] is read only when one argument is left, so the index is valid; with none left
        // `i` is already at the end.
        throw UsageError(rest == 0 ? "missing input WAV and output MP3 paths (see zembrel -h)"
                                   : "missing output MP3 path after " + args[i]);
    }
    if (rest > 2) throw UsageError(args[i + 2] + ": unexpected argument after the two paths");
    options.input = args[i];
    options.output = args[i + 1];
    // An empty argument got through the option loop as a path, so it has to be refused here.
    if (options.input.empty() || options.output.empty()) throw UsageError("empty file path");
    return options;
}

namespace {

// "56 stereo, 48 mono" style: the highest bitrates at `rate` without the tag.
std::string untaggedBitrates(int rate) {
    // Index 0 is stereo and 1 is mono, as the loop variable counts.
    int highest[2] = {0, 0};
    for (int mono = 0; mono < 2; ++mono) {
        for (int kbps : allowedBitrates(rate)) {
            // Each hit overwrites the one before, so the last bitrate without room stays. That is
            // the highest one only as long as allowedBitrates() lists them in rising order. Where
            // the tag fits at every bitrate, 0 stays and would be printed.
            if (!gaplessTagFits(kbps, rate, mono == 1)) highest[mono] = kbps;
        }
    }
    if (highest[0] == highest[1]) return std::to_string(highest[0]);
    return std::to_string(highest[0]) + " stereo, " + std::to_string(highest[1]) + " mono";
}

}  // namespace

std::string usageText() {
    // The bitrate lists come from the tables the encoder uses, so they cannot drift apart.
    return "usage: zembrel [options] input.wav output.mp3\n"
           "\n"
           "Encodes one WAV file into an MP3 file of a constant bitrate (-b), a variable\n"
           "one (-V) or an average one (--abr). The MP3 is written\n"
           "unnamed (or, where the file system cannot, under a hidden temporary name)\n"
           "beside its target and takes the target's name only once the whole file\n"
           "is encoded; an existing file of that name is replaced.\n"
           "\n"
           "options:\n"
           "  -b N    bitrate in kbit/s (default 128). MP3 allows at each sample rate:\n"
           "            32, 44.1, 48 kHz:        " +
           bitrateList(allowedBitrates(44100)) +
           "\n"
           "            16, 22.05, 24 kHz:       " +
           bitrateList(allowedBitrates(22050)) +
           "\n"
           "            8, 11.025, 12 kHz:       " +
           bitrateList(allowedBitrates(11025)) +
           "\n"
           "          The input's sample rate is kept where MP3 has it; other rates are\n"
           "          resampled: above 48 kHz to 44.1 or 48 kHz (by family), below\n"
           "          8 kHz to 8 kHz, otherwise to the next lower rate. Where that rate\n"
           "          does not allow the bitrate, the file is encoded at the nearest\n"
           "          rate of its family that does (22.05 kHz at 192 becomes 44.1 kHz,\n"
           "          8 kHz at 128 becomes 16 kHz), and a note on stderr says so.\n"
           "  -V n    variable bitrate of quality n, a whole number from 0 (best, largest\n"
           "          file) to 9 (smallest), as lame -V n; lame gives its typical bitrates\n"
           "          as V0 245, V2 190, V4 165, V6 115, V9 65 kbit/s. The first frame\n"
           "          is a Xing frame with a table that lets players seek.\n"
           "  --abr N average bitrate of N kbit/s, a whole number from 8 to 320, as\n"
           "          lame --abr N; the first frame as with -V\n"
           "          With -V and --abr the encoder picks the MP3's sample rate as lame\n"
           "          does: a 44.1 or 48 kHz input keeps its rate up to V6 and down to\n"
           "          --abr 112, and gets less below (32 kHz at V7, 22.05 kHz at V9).\n"
           "          Only one of -b, -V and --abr; without any of them, -b 128.\n"
           "  -y      set the copyright bit\n"
           "  -o      set the original bit (clear without it)\n"
           "  -c      CRC error protection of every frame\n"
           "  -dm     downmix stereo to mono\n"
           "  -e 1    emphasis 50/15 microseconds\n"
           "  -e 2    emphasis CCITT J.17\n"
           "  -p 1    psychoacoustic model 1: fast analysis (encoder quality 7: the model\n"
           "          guides pre-echo control and mid/side choice, no noise shaping)\n"
           "  -p 2    psychoacoustic model 2: thorough analysis (encoder quality 2: more\n"
           "          careful noise shaping and quantisation, slower)\n"
           "          without -p: encoder quality 3, the usual balance (with -V and\n"
           "          --abr the encoder's own choice for them, as lame's)\n"
           "  -z      ask for a higher scheduling priority; goes on at normal priority\n"
           "          when the system refuses\n"
           "  --no-tags\n"
           "          write no ID3v2 tag (see Tags below)\n"
           "  --progress\n"
           "          progress lines for a calling program on stderr (see Output below);\n"
           "          also when the environment has ZEMBREL_PROGRESS=1\n"
           "  -h      print this help\n"
           "  --version\n"
           "          print the version\n"
           "  --      end of options (for a path that starts with -)\n"
           "\n"
           "Input: a regular file in WAV form (RIFF, big-endian RIFX, or RF64 for files\n"
           "over 4 GiB): 8/16/24/32-bit integer or float, also WAVE_FORMAT_EXTENSIBLE,\n"
           "mono or stereo, 1 to 768 kHz; files with more than two channels are refused.\n"
           "A data chunk whose length was never written (0 or 0xFFFFFFFF, as a recorder\n"
           "that was cut off leaves it) is read to the end of the file. Float samples\n"
           "that are no numbers become silence, and those beyond 16 times full scale\n"
           "are clamped; a note on stderr gives their count. A file with no audio, or\n"
           "with a chunk before the audio that runs past the end of the file, is\n"
           "refused. Damaged metadata costs no audio: a LIST entry past its chunk, a\n"
           "chunk after the audio past the end of the file, more than 100000 chunks\n"
           "after the audio are left out with a note, and the file is encoded whole.\n"
           "\n"
           "Gapless playback: the first frame carries a tag that lets players trim the\n"
           "encoder's delay and padding. At the lowest constant bitrates that frame is\n"
           "too small for the tag, so the MP3 plays up to about 50 ms (at 44.1 and\n"
           "48 kHz) to 210 ms (at 8 kHz) longer than the WAV, and a note on stderr says\n"
           "so. That is so at these bitrates and below:\n"
           "  48 kHz: " +
           untaggedBitrates(48000) + "; 44.1 kHz: " + untaggedBitrates(44100) +
           "; 32 kHz: " + untaggedBitrates(32000) + "\n" + "  24 kHz: " + untaggedBitrates(24000) +
           "; 22.05 kHz: " + untaggedBitrates(22050) + "; 16 kHz: " + untaggedBitrates(16000) +
           "\n" + "  12 kHz: " + untaggedBitrates(12000) +
           "; 11.025 kHz: " + untaggedBitrates(11025) + "; 8 kHz: " + untaggedBitrates(8000) +
           "\n" +
           "\n"
           "Tags: the MP3 starts with an ID3v2.3 tag from the WAV's LIST/INFO chunk\n"
           "(INAM title, IART artist, IPRD album, ICRD year, IGNR genre, ICMT comment,\n"
           "ITRK or IPRT track, ICOP copyright) and its bext chunk (the description as\n"
           "the comment and the origination date as the year where LIST/INFO has none,\n"
           "the originator in a TXXX frame \"BWF Originator\"). A genre number of the\n"
           "ID3v1 list becomes its name, any other is kept as it stands. Without a\n"
           "title the file name (without .wav) stands in, whatever its bytes (what\n"
           "cannot be shown as U+FFFD). Text that is valid UTF-8 is read as UTF-8,\n"
           "other text as Latin-1 (0x80 to 0x9F as Windows-1252); a field of binary\n"
           "bytes is left out and one over 1024 bytes is cut. No ID3v1 tag is written.\n"
           "\n"
           "Exit status: 0 when the whole file was encoded, 2 for a wrong option,\n"
           "value or argument, 1 for any other failure. A failed run leaves no new\n"
           "file behind and an existing output file as it was.\n"
           "\n"
           "Output: on a terminal, progress (percent and speed) is shown on stderr.\n"
           "Lines on stderr a calling program can read:\n"
           "  note: PATH: TEXT\n"
           "          the file was encoded, but not quite as asked (another sample rate,\n"
           "          clamped samples, a length read to the end, no gapless tag); PATH is\n"
           "          the input or the output file\n"
           "  progress: DONE/TOTAL\n"
           "          with --progress only, in place of the terminal's display: sample\n"
           "          frames encoded and the input's frames (an estimate for a length\n"
           "          never recorded), a few times a second and once at the end\n"
           "Any other line is an error and starts with \"zembrel: \". Each is one line:\n"
           "a control character in it (in a file's name) is written as its Unicode\n"
           "control picture (U+2400 to U+241F, U+2421 for DEL).\n";
}

}  // namespace carrowick::zembrel
