// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/win32batchplatform.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/widetext.h"
#include "encoding/shutdownrequest.h"
#include "platform/win32/handlewatch.h"

namespace carrowick {

namespace {

// The endings the command interpreter tries for a bare name, in the order of
// its default PATHEXT. Only these start as programs.
constexpr std::array<const wchar_t*, 4> kProgramEndings = {L".com", L".exe", L".bat", L".cmd"};

std::wstring environmentVariable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return std::wstring();
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

std::wstring currentDirectory() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, dir.data());
    dir.resize(got < n ? got : 0);
    return dir;
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L'\\' + name;
}

// Only a try tells: the folder's access list, a read-only medium and the
// share's rights all have a say. The probe file goes with its handle.
bool canMakeFilesIn(const std::wstring& folder) {
    const std::wstring probe =
        joinPath(folder, L".carrowick-probe-" + std::to_wstring(GetCurrentProcessId()));
    const HANDLE h = CreateFileW(fileCallPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(h);
    return true;
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(fileCallPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring findInFolder(const std::wstring& name, const std::wstring& folder) {
    for (const wchar_t* ending : kProgramEndings) {
        const std::wstring candidate = joinPath(folder, name + ending);
        if (isFile(candidate)) return candidate;
    }
    return std::wstring();
}

bool endsWithIgnoringCase(const std::wstring& text, const wchar_t* ending) {
    const std::wstring tail(ending);
    return text.size() >= tail.size() &&
           CompareStringOrdinal(text.c_str() + text.size() - tail.size(),
                                static_cast<int>(tail.size()), tail.c_str(),
                                static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

bool isBatchFile(const std::wstring& program) {
    return endsWithIgnoringCase(program, L".bat") || endsWithIgnoringCase(program, L".cmd");
}

// "C:\..." or "\\server\...": a path that does not depend on the current directory.
bool isFullPath(const std::wstring& path) {
    return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
           (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

// Exit codes from 0xC0000000 up are the system's status codes (an access
// violation, a missing DLL): shown the way Windows documents them.
std::string exitText(DWORD code) {
    if (code >= 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        return std::string("exit status ") + hex;
    }
    return "exit status " + std::to_string(code);
}

// Our environment with zembrel's progress lines asked for, as a block for
// CreateProcessW. Names ignore letter case, so ours of any case is left out;
// the new one goes where the block's order (by name, ignoring case) has it.
std::vector<wchar_t> encoderEnvironment() {
    const std::wstring name = toWide(kProgressVariable);
    std::vector<wchar_t> block;
    const auto append = [&block](const std::wstring& entry) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    };
    bool asked = false;
    if (wchar_t* ours = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = ours; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            // "=C:=C:\dir", the current folder of a drive, has its name after the first "=".
            const wchar_t* equals = std::wcschr(entry + 1, L'=');
            const int length =
                static_cast<int>(equals != nullptr ? equals - entry : std::wcslen(entry));
            const int order = CompareStringOrdinal(entry, length, name.c_str(),
                                                   static_cast<int>(name.size()), TRUE);
            if (order == CSTR_EQUAL) continue;
            if (!asked && order == CSTR_GREATER_THAN) {
                append(name + L"=1");
                asked = true;
            }
            append(entry);
        }
        FreeEnvironmentStringsW(ours);
    }
    if (!asked) append(name + L"=1");
    block.push_back(L'\0');
    return block;
}

// Copies of the standard handles that the encoder may inherit, and nothing
// else of this process. Empty when the process has none (a window program).
class InheritedHandles final {
public:
    // `error` stands in for this process's standard error when given.
    explicit InheritedHandles(HANDLE error) {
        for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            const HANDLE h =
                which == STD_ERROR_HANDLE && error != nullptr ? error : GetStdHandle(which);
            HANDLE copy = nullptr;
            if (h != nullptr && h != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                                DUPLICATE_SAME_ACCESS)) {
                m_handles.push_back(copy);
            } else {
                m_handles.push_back(nullptr);
            }
        }
        for (const HANDLE h : m_handles)
            if (h != nullptr) m_list.push_back(h);
    }
    ~InheritedHandles() {
        for (const HANDLE h : m_handles)
            if (h != nullptr) CloseHandle(h);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    bool any() const { return !m_list.empty(); }
    HANDLE input() const { return m_handles[0]; }
    HANDLE output() const { return m_handles[1]; }
    HANDLE error() const { return m_handles[2]; }
    std::vector<HANDLE>& list() { return m_list; }

private:
    std::vector<HANDLE> m_handles;
    std::vector<HANDLE> m_list;
};

// Passes whole lines of the encoders' standard error on to ours, so that
// encoders running side by side never mix one line.
std::mutex g_stderrLock;

}  // namespace

// What an encoder writes on its standard error: a pipe whose write end the
// encoder inherits, read by a thread that passes each line on to this
// process's standard error and keeps the last one that is not empty, for the
// reason of a failed file, and zembrel's notes ("note: <path>: <text>", the
// path of its input or output left out), for an encoded one. Its progress
// lines are neither passed on nor kept: the newest one waits for the loop,
// and `progressed` (an event, when given) is set to wake it.
class ErrorCapture final {
public:
    ErrorCapture(std::string wavPath, std::string mp3Arg, HANDLE progressed)
        : m_paths{std::move(wavPath), std::move(mp3Arg)}, m_progressed(progressed) {
        SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
        if (!CreatePipe(&m_read, &m_write, &plain, 0)) m_read = m_write = nullptr;
    }
    ~ErrorCapture() {
        closeWriteEnd();
        finish();
        if (m_read != nullptr) CloseHandle(m_read);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    // The end the encoder writes to; null when there is no pipe.
    HANDLE writeEnd() const { return m_write; }
    // Once the encoder holds its copy: from then on the pipe ends with it.
    void closeWriteEnd() {
        if (m_write != nullptr) CloseHandle(m_write);
        m_write = nullptr;
    }
    void startReading() {
        if (m_read != nullptr) m_thread = CreateThread(nullptr, 0, readAll, this, 0, nullptr);
    }
    // Once the encoder has ended: the last line it wrote. Something it left
    // running that still holds the pipe gets two seconds, then the read is cut.
    std::string finish() {
        if (m_thread != nullptr) {
            if (WaitForSingleObject(m_thread, 2000) == WAIT_TIMEOUT) {
                CancelSynchronousIo(m_thread);
                WaitForSingleObject(m_thread, INFINITE);
            }
            CloseHandle(m_thread);
            m_thread = nullptr;
        }
        return m_lastLine;
    }
    // After finish(): the notes it wrote.
    const std::vector<std::string>& notes() const { return m_notes; }
    // How far it said it is since the last call; nothing when it has not said.
    std::optional<double> takeProgress() {
        const std::lock_guard<std::mutex> lock(m_progressLock);
        return std::exchange(m_progress, std::nullopt);
    }

private:
    // A note kept without its path; any other line may be a failure's reason.
    void keep(const std::string& shown) {
        static const std::string kNote = "note: ";
        if (shown.compare(0, kNote.size(), kNote) != 0) {
            if (!shown.empty()) m_lastLine = shown;
            return;
        }
        std::string text = shown.substr(kNote.size());
        for (const std::string& path : m_paths) {
            if (!path.empty() && text.compare(0, path.size() + 2, path + ": ") == 0) {
                text.erase(0, path.size() + 2);
                break;
            }
        }
        if (!text.empty()) m_notes.push_back(text);
    }

    static DWORD WINAPI readAll(void* self) {
        static_cast<ErrorCapture*>(self)->read();
        return 0;
    }

    void read() {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(m_read, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            m_pending.append(buffer, n);
            passLines(false);
        }
        passLines(true);
    }

    void passLines(bool atEnd) {
        constexpr std::size_t kMaxLine = 4096;
        for (;;) {
            std::string::size_type eol = m_pending.find('\n');
            if (eol == std::string::npos && m_pending.size() <= kMaxLine &&
                !(atEnd && !m_pending.empty())) {
                return;
            }
            const std::size_t take =
                eol != std::string::npos ? eol + 1 : std::min(m_pending.size(), kMaxLine);
            std::string line = m_pending.substr(0, take);
            m_pending.erase(0, take);
            if (line.back() != '\n') line += '\n';
            // The line end (CR LF from a Windows program) off; then a progress
            // display rewrites its line with carriage returns, and its last state counts.
            std::string shown = line;
            while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.back())))
                shown.pop_back();
            const auto cr = shown.find_last_of('\r');
            if (cr != std::string::npos) shown.erase(0, cr + 1);
            std::size_t first = 0;
            while (first < shown.size() && std::isspace(static_cast<unsigned char>(shown[first])))
                ++first;
            shown.erase(0, first);
            if (const auto fraction = progressOf(shown)) {
                {
                    const std::lock_guard<std::mutex> lock(m_progressLock);
                    m_progress = fraction;
                }
                if (m_progressed != nullptr) SetEvent(m_progressed);
                continue;
            }
            {
                const std::lock_guard<std::mutex> lock(g_stderrLock);
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fflush(stderr);
            }
            keep(shown);
        }
    }

    HANDLE m_read = nullptr;
    HANDLE m_write = nullptr;
    HANDLE m_thread = nullptr;
    std::string m_pending;
    std::string m_lastLine;
    std::string m_paths[2];
    std::vector<std::string> m_notes;
    HANDLE m_progressed;
    std::mutex m_progressLock;
    std::optional<double> m_progress;  // guarded by m_progressLock
};

namespace {

// A job whose processes end when its last handle closes: when Carrowick is
// killed, Windows closes the handle and its encoders go with it, instead of
// writing MP3s nobody waits for.
HANDLE encoderJob() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Starts `application` with `commandLine` in a job object of its own, its
// standard error into `errors`; the process handle, or null with `run.reason`
// telling why.
HANDLE startInJob(const std::wstring& application, std::wstring commandLine, HANDLE& job,
                  ErrorCapture& errors, EncoderRun& run) {
    InheritedHandles handles(errors.writeEnd());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::vector<char> attributes;
    // Suspended until it is in its job, so that nothing it starts escapes Stop.
    // No console window: the encoder is a console program, and Carrowick has
    // none to lend it, so Windows would open one for every file.
    DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
    // A batch file's interpreter hands it on to the encoder the batch file starts.
    std::vector<wchar_t> environment = encoderEnvironment();
    if (handles.any()) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = handles.input();
        startup.StartupInfo.hStdOutput = handles.output();
        startup.StartupInfo.hStdError = handles.error();
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                      handles.list().data(), handles.list().size() * sizeof(HANDLE),
                                      nullptr, nullptr)) {
            startup.lpAttributeList = list;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }

    PROCESS_INFORMATION process{};
    commandLine.push_back(L'\0');
    // The program is named on its own, so nothing in the command line decides what runs.
    const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                                        handles.any() ? TRUE : FALSE, flags, environment.data(),
                                        nullptr, &startup.StartupInfo, &process);
    const DWORD startError = started ? ERROR_SUCCESS : GetLastError();
    if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
    errors.closeWriteEnd();
    if (!started) {
        run.reason = "cannot start " + toUtf8(application) + ": " + systemText(startError);
        return nullptr;
    }
    job = encoderJob();
    if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    errors.startReading();
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    run.started = true;
    return process.hProcess;
}

bool isNonEmptyFile(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(fileCallPath(path).c_str(), GetFileExInfoStandard, &data))
        return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

void tell(const std::string& wavPath, const std::string& text) {
    std::fprintf(stderr, "carrowick: %s: %s\n", wavPath.c_str(), text.c_str());
}

std::string wavOf(const EncoderCommand& command) {
    return command.argv.size() >= 2 ? command.argv[command.argv.size() - 2]
                                    : (command.argv.empty() ? std::string() : command.argv.front());
}

}  // namespace

std::wstring findProgram(const std::wstring& name, const std::wstring& chosenFolder,
                         const std::wstring& searchPath, const std::wstring& ownFolder) {
    const auto inFolder = [&](const std::wstring& folder) {
        return isFullPath(folder) ? findInFolder(name, folder) : std::wstring();
    };
    // The user's choice is the only place looked in: nothing else may stand in for it.
    if (!chosenFolder.empty()) return inFolder(chosenFolder);
    std::wstring found = inFolder(ownFolder);
    std::wstring::size_type begin = 0;
    while (found.empty() && begin < searchPath.size()) {
        std::wstring::size_type end = searchPath.find(L';', begin);
        if (end == std::wstring::npos) end = searchPath.size();
        std::wstring folder = searchPath.substr(begin, end - begin);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        found = inFolder(folder);
        begin = end + 1;
    }
    return found;
}

std::string win32StateFolder() {
    const std::wstring base = environmentVariable(L"LOCALAPPDATA");
    if (base.empty()) return std::string();
    return toUtf8(joinPath(base, L"Carrowick\\"));
}

std::string runFolderFor(const std::string& encoderFolder) {
    const std::wstring wide = toWide(encoderFolder);
    if (isFullPath(wide) && canMakeFilesIn(wide)) return encoderFolder;
    return win32StateFolder();
}

std::string programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto sep = path.find_last_of(L"\\/");
    return sep == std::wstring::npos ? std::string() : toUtf8(path.substr(0, sep + 1));
}

std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled and
        // the quote escaped; elsewhere they stand as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');  // before the closing quote
    quoted.push_back(L'"');
    return quoted;
}

std::wstring commandLineOf(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const std::wstring& arg : args) {
        if (!line.empty()) line.push_back(L' ');
        line += quoteArgument(arg);
    }
    return line;
}

std::wstring quoteForInterpreter(const std::wstring& arg) {
    std::wstring quoted = L"\"" + arg;
    std::size_t trailing = 0;
    while (trailing < arg.size() && arg[arg.size() - 1 - trailing] == L'\\') ++trailing;
    // The interpreter hands the quotes on as they stand; the program that
    // reads them takes backslashes before the closing quote by the C
    // runtime's rules, so there they are doubled.
    quoted.append(trailing, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

bool safeForInterpreter(const std::wstring& arg) {
    for (const wchar_t c : arg) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return arg.find_first_of(L"\"%!^&|<>()") == std::wstring::npos;
}

Win32BatchPlatform::Win32BatchPlatform(HandleWatch& watch, ShutdownRequest& shutdown)
    : Win32BatchPlatform(watch, shutdown, programFolder()) {}

Win32BatchPlatform::Win32BatchPlatform(HandleWatch& watch, ShutdownRequest& shutdown,
                                       std::string ownFolder)
    : m_watch(watch),
      m_shutdown(shutdown),
      m_ownFolder(std::move(ownFolder)),
      m_progressed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

Result<std::string> Win32BatchPlatform::enterRunFolder(const std::string& encoderFolder) {
    m_encoderFolder = encoderFolder;
    const std::string folder = runFolderFor(encoderFolder);
    if (folder.empty()) {
        return Failure("Cannot create file " + std::string(kBatchFileName) +
                       ": Windows names no local application data folder to keep it in");
    }
    const std::wstring wide = toWide(folder);
    if (folder != encoderFolder && !CreateDirectoryW(wide.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        return Failure("Cannot create folder " + folder + ": " + systemText(GetLastError()));
    }
    if (!SetCurrentDirectoryW(wide.c_str())) {
        return Failure("Cannot enter folder " + folder + ": " + systemText(GetLastError()));
    }
    return folder;
}

Win32BatchPlatform::~Win32BatchPlatform() {
    // No encoder outlives the program unwatched.
    for (const Child& child : m_children) {
        if (child.job != nullptr) {
            TerminateJobObject(child.job, 1);
        } else {
            TerminateProcess(child.process, 1);
        }
        WaitForSingleObject(child.process, INFINITE);
        CloseHandle(child.process);
        if (child.job != nullptr) CloseHandle(child.job);
    }
    m_watch.watch({}, nullptr);
    // Their readers set the event until they are done.
    m_children.clear();
    if (m_progressed != nullptr) CloseHandle(m_progressed);
}

Result<> Win32BatchPlatform::makeFolders(const std::string& saveFolder, const std::string& tree) {
    // Each level is made with CreateDirectoryW and then looked at without
    // following it: a junction or symbolic link (a reparse point) where a
    // folder should be is refused, so no MP3 lands outside the save folder.
    std::string path = saveFolder;
    std::string::size_type from = 0;
    while (from < tree.size()) {
        std::string::size_type to = tree.find_first_of("\\/", from);
        if (to == std::string::npos) to = tree.size();
        const std::string name = tree.substr(from, to - from);
        from = to + 1;
        if (name.empty()) continue;
        path = (path.empty() || path.back() == '\\' || path.back() == '/') ? path + name
                                                                           : path + '\\' + name;
        const std::wstring wide = toWide(path);
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return Failure("Cannot make the folder \"" + path +
                           "\": " + systemText(GetLastError()));
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return Failure("Cannot open the folder \"" + path +
                           "\": " + systemText(GetLastError()));
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return Failure("Cannot save into \"" + path + "\": it is a link, not a folder");
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return Failure("Cannot save into \"" + path + "\": a file of that name is in the way");
    }
    return {};
}

bool Win32BatchPlatform::exists(const std::string& path) {
    return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

BatchPlatform::Started Win32BatchPlatform::start(const EncoderCommand& command,
                                                 const std::string& batchFile) {
    auto failed = [&](const std::string& reason) {
        if (m_passOn) tell(wavOf(command), reason);
        return Started{std::nullopt, FileResult{FileOutcome::Failed, reason}};
    };
    if (command.argv.empty()) return failed("the encoder's command is empty");
    if (!isFile(toWide(batchFile))) {
        return failed(batchFile + " is missing from " + toUtf8(currentDirectory()));
    }
    EncoderRun run;
    Child child = launch(command, run);
    if (child.process == nullptr) return failed(run.reason);
    child.id = m_nextId++;
    m_children.push_back(child);
    watchChildren();
    return Started{child.id, {}};
}

Win32BatchPlatform::Child Win32BatchPlatform::launch(const EncoderCommand& command,
                                                     EncoderRun& run) {
    Child child;
    child.wavPath = wavOf(command);
    const std::wstring name = toWide(command.argv.front());
    const std::wstring folder = currentDirectory();
    const std::string out = command.argv.back();
    child.errors = std::make_shared<ErrorCapture>(child.wavPath, out, m_progressed);
    child.mp3Path = isFullPath(toWide(out)) ? out : toUtf8(joinPath(folder, toWide(out)));
    const std::wstring program = findProgram(name, toWide(m_encoderFolder),
                                             environmentVariable(L"PATH"), toWide(m_ownFolder));
    if (program.empty()) {
        run.reason = toUtf8(name) + " was not found in " +
                     (!m_encoderFolder.empty()
                          ? m_encoderFolder
                          : "Carrowick's own folder" +
                                (m_ownFolder.empty() ? "" : " " + m_ownFolder) + " or on PATH");
        return child;
    }

    std::vector<std::wstring> args;
    for (const std::string& arg : command.argv) args.push_back(toWide(arg));

    if (!isBatchFile(program)) {
        child.process = startInJob(program, commandLineOf(args), child.job, *child.errors, run);
        return child;
    }

    // A batch file runs only through the interpreter, which re-reads its
    // arguments: it runs only with arguments that pass through unchanged. Its
    // own path is quoted too, but "%" and "!" expand also inside quotes, so a
    // folder named "%OS%" would start another batch file.
    if (program.find_first_of(L"%!") != std::wstring::npos) {
        run.reason = toUtf8(program) +
                     " is a batch file, and the command interpreter would change its path; "
                     "use zembrel.exe itself";
        return child;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!safeForInterpreter(args[i])) {
            run.reason = toUtf8(program) +
                         " is a batch file, and the command interpreter would change the "
                         "argument " +
                         command.argv[i] + "; use zembrel.exe itself";
            return child;
        }
    }
    const std::wstring comspec = environmentVariable(L"COMSPEC");
    if (!isFullPath(comspec)) {
        run.reason = toUtf8(program) + " is a batch file, and COMSPEC does not name the " +
                     "command interpreter by its full path";
        return child;
    }
    // /d: no AutoRun commands; /s /c: the rest, less its outer quotes, is the command.
    std::wstring line = quoteArgument(comspec) + L" /d /s /c \"";
    args.front() = program;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line.push_back(L' ');
        line += quoteForInterpreter(args[i]);
    }
    line.push_back(L'"');
    child.process = startInJob(comspec, line, child.job, *child.errors, run);
    return child;
}

FileResult Win32BatchPlatform::resultOf(const Child& child, unsigned long exitCode) const {
    const std::string lastLine = child.errors->finish();
    if (exitCode == 0 && isNonEmptyFile(toWide(child.mp3Path))) {
        return FileResult{FileOutcome::Encoded, {}, child.errors->notes()};
    }
    if (child.stopped) return FileResult{FileOutcome::Stopped, {}};
    std::string reason =
        exitCode == 0 ? std::string("the encoder exited 0 but wrote no MP3") : exitText(exitCode);
    if (!lastLine.empty()) reason += ": " + lastLine;
    FileResult failed{FileOutcome::Failed, reason};
    failed.said = lastLine;
    return failed;
}

void Win32BatchPlatform::look() {
    std::vector<std::pair<RunId, FileResult>> ended;
    std::vector<std::pair<RunId, double>> progressed;
    for (auto it = m_children.begin(); it != m_children.end();) {
        if (WaitForSingleObject(it->process, 0) != WAIT_OBJECT_0) {
            if (const auto fraction = it->errors->takeProgress())
                progressed.emplace_back(it->id, *fraction);
            ++it;
            continue;
        }
        const Child child = *it;
        it = m_children.erase(it);
        DWORD code = 0;
        const bool known = GetExitCodeProcess(child.process, &code) != 0;
        CloseHandle(child.process);
        if (child.job != nullptr) CloseHandle(child.job);
        FileResult result = resultOf(child, code);
        // Its reader is done: the last it said comes before its end.
        if (const auto fraction = child.errors->takeProgress())
            progressed.emplace_back(child.id, *fraction);
        if (!known && result.outcome != FileOutcome::Stopped) {
            result = FileResult{FileOutcome::Failed, "exit status unknown"};
        }
        if (result.outcome == FileOutcome::Failed && m_passOn) tell(child.wavPath, result.reason);
        ended.emplace_back(child.id, result);
    }
    watchChildren();
    // The listener may start the next encoders: told once the list is in order.
    for (const auto& [id, fraction] : progressed)
        if (m_listener) m_listener->encoderProgress(id, fraction);
    for (const auto& [id, result] : ended)
        if (m_listener) m_listener->encoderEnded(id, result);
}

void Win32BatchPlatform::watchChildren() {
    std::vector<void*> handles;
    for (const Child& child : m_children) handles.push_back(child.process);
    if (!handles.empty() && m_progressed != nullptr) handles.push_back(m_progressed);
    m_watch.watch(handles, [this] { look(); });
}

void Win32BatchPlatform::stopAll() {
    for (Child& child : m_children) {
        if (child.stopped) continue;
        child.stopped = true;
        if (child.job != nullptr) {
            TerminateJobObject(child.job, 1);
        } else {
            TerminateProcess(child.process, 1);
        }
    }
}

void Win32BatchPlatform::stopOne(RunId id) {
    for (Child& child : m_children) {
        if (child.id != id || child.stopped) continue;
        child.stopped = true;
        if (child.job != nullptr) {
            TerminateJobObject(child.job, 1);
        } else {
            TerminateProcess(child.process, 1);
        }
        return;
    }
}

std::optional<EncoderActivity> Win32BatchPlatform::activity(RunId id) {
    for (const Child& child : m_children) {
        if (child.id != id) continue;
        EncoderActivity activity;
        if (child.job != nullptr) {
            JOBOBJECT_BASIC_AND_IO_ACCOUNTING_INFORMATION info{};
            if (!QueryInformationJobObject(child.job, JobObjectBasicAndIoAccountingInformation,
                                           &info, sizeof info, nullptr))
                return std::nullopt;
            // In units of 100 nanoseconds.
            const auto units =
                info.BasicInfo.TotalUserTime.QuadPart + info.BasicInfo.TotalKernelTime.QuadPart;
            activity.cpuTime = std::chrono::milliseconds(units / 10000);
            activity.outputBytes = info.IoInfo.WriteTransferCount;
            return activity;
        }
        FILETIME created, exited, kernel, user;
        if (!GetProcessTimes(child.process, &created, &exited, &kernel, &user)) return std::nullopt;
        const auto value = [](const FILETIME& t) {
            return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        activity.cpuTime = std::chrono::milliseconds((value(kernel) + value(user)) / 10000);
        IO_COUNTERS io{};
        if (GetProcessIoCounters(child.process, &io)) activity.outputBytes = io.WriteTransferCount;
        return activity;
    }
    return std::nullopt;
}

EncoderRun Win32BatchPlatform::runEncoder(const EncoderCommand& command) {
    EncoderRun run;
    const Child child = launch(command, run);
    if (child.process == nullptr) return run;
    WaitForSingleObject(child.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.process, &code);
    CloseHandle(child.process);
    if (child.job != nullptr) CloseHandle(child.job);
    run.exitCode = code;
    const std::string lastLine = child.errors->finish();
    if (code != 0) run.reason = exitText(code) + (lastLine.empty() ? "" : ": " + lastLine);
    return run;
}

Result<> Win32BatchPlatform::requestShutdown() { return m_shutdown.request(); }

Win32RunProbe::Win32RunProbe() : Win32RunProbe(programFolder()) {}

Win32RunProbe::Win32RunProbe(std::string ownFolder) : m_ownFolder(std::move(ownFolder)) {}

bool Win32RunProbe::isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(fileCallPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Win32RunProbe::canWriteIn(const std::string& folder) { return canMakeFilesIn(toWide(folder)); }

std::string Win32RunProbe::findEncoder(const std::string& encoderFolder) {
    return toUtf8(findProgram(toWide(kEncoderName), toWide(encoderFolder),
                              environmentVariable(L"PATH"), toWide(m_ownFolder)));
}

std::string Win32RunProbe::sameFileKey(const std::string& path) {
    const std::wstring wide = toWide(path);
    if (wide.empty()) return path;
    std::wstring upper(wide.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                                static_cast<int>(wide.size()), upper.data(),
                                static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n <= 0) return path;
    upper.resize(static_cast<std::size_t>(n));
    return toUtf8(upper);
}

// Only the endings the search takes are programs on Windows, and it finds no other.
bool Win32RunProbe::isExecutable(const std::string& path) {
    const std::wstring wide = toWide(path);
    if (!isFile(wide)) return false;
    for (const wchar_t* ending : kProgramEndings)
        if (endsWithIgnoringCase(wide, ending)) return true;
    return false;
}

}  // namespace carrowick
