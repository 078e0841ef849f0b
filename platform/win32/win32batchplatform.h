// SPDX-License-Identifier: GPL-3.0-or-later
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
// page is not the one the interpreter reads in). When it exists in the run
// folder the encoder is started directly with CreateProcessW, its arguments
// quoted by the C runtime's rules, so each name arrives as it stands. The
// encoder is the one in the chosen encoder folder, or with none chosen the
// bundled one beside Carrowick and then the first on PATH; never one in the
// folder of the recordings or in the current directory.
// Several encoders may run at once, each in a job object of its own, so that
// Stop also ends what a batch-file encoder started, and a killed Carrowick
// takes them all with it; none opens a console window. Their ends are seen
// through `watch` and told to the end listener from there. Each is started
// with ZEMBREL_PROGRESS=1 in its environment: zembrel's progress lines
// ("progress: DONE/TOTAL") are not passed on; the newest of each encoder is
// told to the listener from `watch` too, woken by an event the thread reading
// its standard error sets.
class Win32BatchPlatform final : public BatchPlatform {
public:
    // Both are borrowed and must outlive this object. With no encoder folder
    // chosen, the encoder is looked for in `ownFolder` (programFolder() when
    // not given) and then on PATH.
    Win32BatchPlatform(HandleWatch& watch, ShutdownRequest& shutdown);
    Win32BatchPlatform(HandleWatch& watch, ShutdownRequest& shutdown, std::string ownFolder);
    ~Win32BatchPlatform() override;
    Win32BatchPlatform(const Win32BatchPlatform&) = delete;
    Win32BatchPlatform& operator=(const Win32BatchPlatform&) = delete;

    Result<std::string> enterRunFolder(const std::string& encoderFolder) override;
    // Starts the encoder for `command` when the batch file is there; a file
    // that fails is reported on standard error in one line.
    Result<> makeFolders(const std::string& saveFolder, const std::string& tree) override;
    bool exists(const std::string& path) override;
    Started start(const EncoderCommand& command, const std::string& batchFile) override;
    void setEndListener(EncoderEndListener* listener) override { m_listener = listener; }
    // Ends every running encoder at once: Windows has no polite request for a
    // console program. The bundled encoder's unfinished MP3 is marked for
    // deletion while it is written, so the system removes it all the same.
    void stopAll() override;
    void stopOne(RunId id) override;
    // The processor time and the bytes written of every process of the
    // encoder's job, as the job counts them: no look at the output's folder.
    std::optional<EncoderActivity> activity(RunId id) override;
    Result<> requestShutdown() override;

    // The encoders started and not yet ended.
    std::size_t running() const { return m_children.size(); }
    // Whether a line naming each file that failed goes to standard error, as
    // it does by default; the batch from a console tells each outcome itself.
    void setPassesLinesOn(bool passOn) { m_passOn = passOn; }

    // Finds the encoder of `command` as the last enterRunFolder() said, starts
    // it in the current directory and waits for it, without looking for the
    // batch file.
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
    bool m_passOn = true;
    ShutdownRequest& m_shutdown;
    std::string m_ownFolder;
    std::string m_encoderFolder;  // as the last enterRunFolder() was told
    RunId m_nextId = 1;
    std::vector<Child> m_children;
    void* m_progressed;  // set when an encoder has said how far it is
};

// The answers to the checks before a run, from the file system as it is.
class Win32RunProbe final : public RunProbe {
public:
    Win32RunProbe();
    explicit Win32RunProbe(std::string ownFolder);

    bool isFolder(const std::string& path) override;
    bool canWriteIn(const std::string& folder) override;
    std::string findEncoder(const std::string& encoderFolder) override;
    std::string ownFolder() override { return m_ownFolder; }
    bool isExecutable(const std::string& path) override;
    // Names on Windows ignore letter case: the path in capitals, as the file
    // system compares them.
    std::string sameFileKey(const std::string& path) override;

private:
    std::string m_ownFolder;
};

// Finds the encoder program `name`: with `chosenFolder` (the folder the user
// chose the encoder in) there and nowhere else; with none (empty), in
// `ownFolder` (Carrowick's own, when given) and then in each folder of
// `searchPath` (a PATH value; entries split at ";", quotes around one
// removed). In each folder the name is tried with .com, .exe, .bat and .cmd in
// that order. Only folders given by their full path are searched: a relative
// one would be the current directory. Folders do not count as programs.
// Returns the path to start, or empty.
std::wstring findProgram(const std::wstring& name, const std::wstring& chosenFolder,
                         const std::wstring& searchPath, const std::wstring& ownFolder = {});

// The folder the running program is in, with a trailing backslash; empty when unknown.
std::string programFolder();

// Carrowick's own folder for per-user state, %LOCALAPPDATA%\Carrowick\, where
// the run report is kept; empty when Windows names no such folder.
std::string win32StateFolder();

// The folder a run with the encoder folder `encoderFolder` (empty: none chosen)
// writes its batch files into and runs its encoders in: `encoderFolder` when
// it is a full path and new files can be made in it, otherwise
// win32StateFolder(). Only looks; makes nothing.
std::string runFolderFor(const std::string& encoderFolder);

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
