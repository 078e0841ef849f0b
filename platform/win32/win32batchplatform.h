#pragma once

#include <memory>
#include <string>
#include <vector>

#include "encoding/batchrun.h"
#include "encoding/runchecks.h"

namespace carrowick {

class ErrorCapture;
class HandleWatch;
class ShutdownRequest;

// How one start of the encoder ended.
struct EncoderRun {
    bool started = false;
    unsigned long exitCode = 0;  // the process's exit code, when started
    std::string reason;          // why it did not start or did not succeed; empty when it did
};

// The batch run's services on Windows. "go.bat" is written as the record of
// each file's line, but no command interpreter reads it: the interpreter would
// re-read the names in it (a "%" expands, "^" and "&" act, and the file's code
// page is not the one the interpreter reads in). When it exists in the current
// directory the encoder is started directly with CreateProcessW, its arguments
// quoted by the C runtime's rules, so each name arrives as it stands.
// Several encoders may run at once, each in a job object of its own, so that
// Stop also ends what a batch-file encoder started; their ends are seen
// through `watch` and told to the end listener from there.
class Win32BatchPlatform final : public BatchPlatform {
public:
    // Both are borrowed and must outlive this object. The encoder is looked for
    // last in `ownFolder` (programFolder() when not given).
    Win32BatchPlatform(HandleWatch& watch, ShutdownRequest& shutdown);
    Win32BatchPlatform(HandleWatch& watch, ShutdownRequest& shutdown, std::string ownFolder);
    ~Win32BatchPlatform() override;
    Win32BatchPlatform(const Win32BatchPlatform&) = delete;
    Win32BatchPlatform& operator=(const Win32BatchPlatform&) = delete;

    bool setCurrentDirectory(const std::string& folder) override;
    // Starts the encoder for `command` when the batch file is there; a file
    // that fails is reported on standard error in one line.
    Started start(const EncoderCommand& command, const std::string& batchFile) override;
    void setEndListener(EncoderEndListener* listener) override { m_listener = listener; }
    // Ends every running encoder at once: Windows has no polite request for a
    // console program. The bundled encoder's unfinished MP3 is marked for
    // deletion while it is written, so the system removes it all the same.
    void stopAll() override;
    void requestShutdown() override;

    // The encoders started and not yet ended.
    std::size_t running() const { return m_children.size(); }

    // Finds and starts the encoder of `command` in the current directory and
    // waits for it, without looking for the batch file.
    EncoderRun runEncoder(const EncoderCommand& command);

private:
    struct Child {
        RunId id = 0;
        void* process = nullptr;
        void* job = nullptr;
        std::shared_ptr<ErrorCapture> errors;  // its standard error, passed on and kept
        std::string wavPath;
        std::string mp3Path;
        bool stopped = false;
    };
    // Starts the encoder; `child.process` is null when it did not start, with `run.reason` why.
    Child launch(const EncoderCommand& command, EncoderRun& run);
    FileResult resultOf(const Child& child, unsigned long exitCode) const;
    // Collects the encoders that ended, then tells the listener of each.
    void look();
    void watchChildren();

    HandleWatch& m_watch;
    EncoderEndListener* m_listener = nullptr;
    ShutdownRequest& m_shutdown;
    std::string m_ownFolder;
    RunId m_nextId = 1;
    std::vector<Child> m_children;
};

// The answers to the checks before a run, from the file system as it is.
class Win32RunProbe final : public RunProbe {
public:
    Win32RunProbe();
    explicit Win32RunProbe(std::string ownFolder);

    bool isFolder(const std::string& path) override;
    bool canWriteIn(const std::string& folder) override;
    std::string findEncoder(const std::string& encoderFolder) override;
    bool isExecutable(const std::string& path) override;
    // Names on Windows ignore letter case: the path in capitals, as the file
    // system compares them.
    std::string sameFileKey(const std::string& path) override;

private:
    std::string m_ownFolder;
};

// Finds the program `name` as the command interpreter would: in `currentDir`
// first, then in each folder of `searchPath` (a PATH value; entries split at
// ";", quotes around one removed), then in `lastFolder` when given, trying the
// name with .com, .exe, .bat and .cmd in that order. Folders do not count.
// Returns the path to start, or empty.
std::wstring findProgram(const std::wstring& name, const std::wstring& currentDir,
                         const std::wstring& searchPath, const std::wstring& lastFolder = {});

// The folder the running program is in, with a trailing backslash; empty when unknown.
std::string programFolder();

// One argument quoted so that the C runtime's parser (and CommandLineToArgvW)
// gives it back unchanged: bare when it has no blank, tab, newline or quote
// and is not empty, else in quotes with backslashes before a quote doubled.
std::wstring quoteArgument(const std::wstring& arg);

// The command line of `args`, each quoted, separated by one blank.
std::wstring commandLineOf(const std::vector<std::wstring>& args);

// One argument of a batch file's command line through `cmd /d /s /c`: in
// quotes, with the backslashes before the closing quote doubled, so that a
// program the batch file hands %* to reads it back unchanged. Only for an
// argument that safeForInterpreter() passes.
std::wstring quoteForInterpreter(const std::wstring& arg);

// True when the command interpreter passes `arg` to a batch file as it stands
// once it is put in quotes: no quote, no "%", "!", "^", "&", "|", "<", ">", "(",
// ")" and no control character.
bool safeForInterpreter(const std::wstring& arg);

}  // namespace carrowick
