// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/encodeargs.h"

#include <cstdlib>

#include "base/absolutepath.h"

namespace carrowick {

// Turns the arguments after "--encode" into one EncodeArgs and the text of a name list into
// absolute names, without looking at the files themselves. The arguments are read once from left
// to right, each filling its field as it is met; how --resume, --merge-reports and names go
// together is judged only after the last one, since they may come in any order. A bad argument
// comes back as a result whose action is Refuse. The help text below is written by hand, so an
// option changed in the parser has to be changed here too.
const char* const kEncodeUsage =
    "Usage: carrowick --encode [OPTION]... [FILE|FOLDER]...\n"
    "       carrowick --encode --resume [OPTION]...\n"
    "       carrowick --encode --merge-reports REPORT...\n"
    "Encodes WAV files to MP3 without a window, as the window's Encode does: the\n"
    "same checks, the same report, the same settings. Folders are walked for WAV\n"
    "files (any letter case of .wav); the settings not given here are the stored ones.\n"
    "\n"
    "  --files-from FILE   also encode the names in FILE, one per line (- reads\n"
    "                      standard input)\n"
    "  --null              the names in FILE end in NUL bytes, not line ends\n"
    "  --save DIR          save the MP3 files in DIR\n"
    "  --encoder DIR       run the zembrel.exe in DIR\n"
    "  --bitrate N         encode at N kbit/s\n"
    "  --jobs N            encode N files at once\n"
    "  --mode constant|variable|average\n"
    "                      the bitrate: constant (--bitrate), variable of a quality\n"
    "                      (--quality 0 best to 9 smallest, 2 by default) or an\n"
    "                      average of --bitrate\n"
    "  --quality N         the quality of a variable bitrate, 0 to 9\n"
    "  --existing replace|skip|keep-both\n"
    "                      when an MP3 is already there: replace it, skip the\n"
    "                      file, or keep both (the new one numbered \" (2)\")\n"
    "  --flat              save every MP3 straight in the save folder; without it\n"
    "                      the files of a folder keep its tree there\n"
    "  --crc --high-priority --original --copyright --downmix\n"
    "                      the encoder's flags, as the Settings page has them\n"
    "  --psy musician|att  the psychoacoustic model\n"
    "  --emphasis 50/15|ccitt\n"
    "                      the emphasis type\n"
    "  --part K/N          encode only every N-th file of the sorted list,\n"
    "                      starting at the K-th (to split one list over N machines)\n"
    "  --power-off         power the computer off when done, after 60 seconds in\n"
    "                      which Ctrl+C or any key cancels\n"
    "  --quiet             tell only failures and the summary\n"
    "  --resume            encode the rest of the last run that was cut short\n"
    "  --merge-reports     show the reports given (of several parts) as one\n"
    "  -h, --help          print this help and exit\n"
    "\n"
    "Exit status: 0 all files encoded (or skipped), 1 some failed, 2 nothing ran (a refusal or\n"
    "bad arguments), 130 cut short by a signal (--resume takes it up again).\n";

namespace {

// Starts from a fresh EncodeArgs, so nothing read before the problem reaches the caller.
EncodeArgs refuse(std::string problem) {
    EncodeArgs args;
    args.action = EncodeArgs::Action::Refuse;
    args.problem = std::move(problem);
    return args;
}

// A whole number from 1 up, or nothing.
std::optional<std::size_t> countFrom(const std::string& text) {
    // Nine digits at most: 999999999 fits even a 32-bit size_t, so the sum below cannot wrap.
    // Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        // One other character refuses the whole text, so "+4", "4 " and "4x" give nothing instead
        // of 4.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    // Zero is refused for both callers: --jobs needs at least one, and partOf subtracts 1 from the
    // part and steps by the number of parts.
    if (value == 0) return std::nullopt;
    return value;
}

}  // namespace

// Stops at the first problem or at --help, leaving later arguments unread. An option given twice
// keeps its last value: "--jobs 2 --jobs 4" gives 4.
EncodeArgs parseEncodeArgs(const std::vector<std::string>& given, const std::string& currentDir) {
    EncodeArgs args;
    bool optionsEnd = false;
    bool resume = false;
    bool merge = false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& arg = given[i];
        // A lone "-" is too short to be an option and counts as a name; it means standard input
        // only as the value of --files-from. After "--" a name such as "-a.wav" gets through here.
        if (optionsEnd || arg.size() < 2 || arg.front() != '-') {
            (merge ? args.reports : args.names).push_back(absolutePath(arg, currentDir));
            continue;
        }
        // "--save=DIR" as well as "--save DIR".
        std::string name = arg;
        // Empty when there is no "=", but holding an empty text for "--save=", so a missing value
        // and an empty one stay apart.
        std::optional<std::string> inlineValue;
        // Only the first "=" splits, so "--save=/a=b" gives "/a=b". With a single dash nothing is
        // split.
        if (const auto eq = arg.find('=');
            eq != std::string::npos && arg.compare(0, 2, "--") == 0) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // Moves `i` past the argument it takes, so the loop does not read it again as a name. Call
        // it once per option, as a second call would take another argument. The next argument is
        // taken even when it starts with a dash.
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 >= given.size()) return std::nullopt;
            return given[++i];
        };
        // Fails for a flag given a value, such as "--crc=1", which then ends in the refusal at the
        // end of the chain.
        const auto flag = [&](bool& target) {
            if (inlineValue) return false;
            target = true;
            return true;
        };
        if (name == "--") {
            optionsEnd = true;
        } else if (name == "-h" || name == "--help") {
            args.action = EncodeArgs::Action::Help;
            return args;
        } else if (name == "--resume") {
            resume = true;
        } else if (name == "--merge-reports") {
            merge = true;
        } else if (name == "--files-from" || name == "--save" || name == "--encoder" ||
                   name == "--bitrate" || name == "--jobs" || name == "--psy" ||
                   name == "--emphasis" || name == "--part" || name == "--mode" ||
                   name == "--quality" || name == "--existing") {
            const std::optional<std::string> v = value();
            if (!v) return refuse(name + ": missing value");
            if (name == "--files-from") {
                // "--files-from=" passes the check above. An empty filesFrom means "not given", so
                // it would otherwise be dropped without a word.
                if (v->empty()) return refuse("--files-from: missing value");
                // "-" is kept as it is: made absolute, it would be the path of a file and no
                // longer the mark for standard input.
                args.filesFrom = *v == "-" ? *v : absolutePath(*v, currentDir);
            } else if (name == "--save") {
                if (v->empty()) return refuse("--save: missing value");
                args.saveFolder = absolutePath(*v, currentDir);
            } else if (name == "--encoder") {
                if (v->empty()) return refuse("--encoder: missing value");
                args.encoderFolder = absolutePath(*v, currentDir);
            } else if (name == "--bitrate") {
                // Any text is taken here; HeadlessRun puts it into the request before calling
                // checkRun.
                args.bitrate = *v;
            } else if (name == "--jobs") {
                args.jobs = countFrom(*v);
                if (!args.jobs) return refuse("--jobs " + *v + ": give a number from 1 up");
            } else if (name == "--mode") {
                // The option's words become the spelling of the stored values, because HeadlessRun
                // reads both through modeFromValue.
                if (*v == "constant")
                    args.mode = "Constant";
                else if (*v == "variable")
                    args.mode = "Variable";
                else if (*v == "average")
                    args.mode = "Average";
                else
                    return refuse("--mode " + *v + ": give constant, variable or average");
            } else if (name == "--quality") {
                // Exactly one digit: "10" and an empty value are refused.
                if (v->size() != 1 || (*v)[0] < '0' || (*v)[0] > '9')
                    return refuse("--quality " + *v + ": give a number from 0 (best) to 9");
                args.quality = (*v)[0] - '0';
            } else if (name == "--existing") {
                if (*v == "replace")
                    args.existing = "replace";
                else if (*v == "skip")
                    args.existing = "skip";
                else if (*v == "keep-both")
                    args.existing = "keep both";
                else
                    return refuse("--existing " + *v + ": give replace, skip or keep-both");
            } else if (name == "--psy") {
                if (*v == "musician") {
                    // Both flags are set each time, so the last --psy wins and the two are never
                    // on together. --emphasis does the same below.
                    args.musician = true;
                    args.at = false;
                } else if (*v == "att") {
                    args.at = true;
                    args.musician = false;
                } else {
                    return refuse("--psy " + *v + ": give musician or att");
                }
            } else if (name == "--emphasis") {
                if (*v == "50/15") {
                    args.normal = true;
                    args.ccitt = false;
                } else if (*v == "ccitt") {
                    args.ccitt = true;
                    args.normal = false;
                } else {
                    return refuse("--emphasis " + *v + ": give 50/15 or ccitt");
                }
            } else {  // --part
                const auto slash = v->find('/');
                const auto k =
                    slash == std::string::npos ? std::nullopt : countFrom(v->substr(0, slash));
                const auto n =
                    slash == std::string::npos ? std::nullopt : countFrom(v->substr(slash + 1));
                // "2/4" gives k = 2 and n = 4, for which partOf takes the indexes 1, 5, 9 and so
                // on. "5/4", "0/4", "2" and "2/4/6" are refused, the last because "4/6" is not a
                // number.
                if (!k || !n || *k > *n)
                    return refuse("--part " + *v + ": give K/N with 1 <= K <= N, as in 2/4");
                args.part = *k;
                args.parts = *n;
            }
        } else if (!(name == "--null" && flag(args.nulSeparated)) &&
                   !(name == "--crc" && flag(args.crc)) &&
                   !(name == "--high-priority" && flag(args.high)) &&
                   !(name == "--original" && flag(args.original)) &&
                   !(name == "--copyright" && flag(args.copyright)) &&
                   !(name == "--downmix" && flag(args.downmix)) &&
                   !(name == "--power-off" && flag(args.powerOff)) &&
                   !(name == "--quiet" && flag(args.quiet)) &&
                   !(name == "--flat" && flag(args.flat))) {
            // Shows the argument as typed, with its "=value".
            return refuse(arg + ": unknown option");
        }
    }
    if (resume && merge) return refuse("--resume and --merge-reports cannot go together");
    if (merge) {
        if (args.reports.empty()) return refuse("--merge-reports: name the reports to merge");
        args.action = EncodeArgs::Action::MergeReports;
        return args;
    }
    if (resume) {
        // A --files-from list counts as names too, though it has not been read yet.
        if (!args.names.empty() || !args.filesFrom.empty())
            return refuse("--resume takes the files of the last run: give no names");
        args.action = EncodeArgs::Action::Resume;
        return args;
    }
    // Comes after the two other actions have returned, as neither needs names to encode.
    if (args.names.empty() && args.filesFrom.empty())
        return refuse("no WAV files or folders given");
    return args;
}

std::vector<std::string> namesFromText(const std::string& text, bool nulSeparated,
                                       const std::string& currentDir) {
    std::vector<std::string> names;
    const char end = nulSeparated ? '\0' : '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(end, start);
        // A last name without an end mark still counts.
        if (stop == std::string::npos) stop = text.size();
        std::string name = text.substr(start, stop - start);
        // Only for lines: in a NUL-separated list a CR belongs to the name. "a.wav\r\n\nb.wav"
        // gives two names.
        if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(absolutePath(name, currentDir));
        // After the last name this lies beyond the text's size, which ends the loop.
        start = stop + 1;
    }
    return names;
}

}  // namespace carrowick
