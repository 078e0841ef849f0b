// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pieces the batch tests share: temporary folders, a cwd that is put back, an
// in-memory settings store, and the reader of the fake encoder's records.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/paths.h"
#include "encoding/shutdownrequest.h"
#include "settings/settingsstore.h"
#include "tests/support/nativepath.h"

namespace batchtest {

namespace fs = std::filesystem;

using testpaths::native;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const fs::path p =
                fs::temp_directory_path() / ("carrowick-batch-" + std::to_string(random()));
            std::error_code ec;
            if (fs::create_directory(p, ec)) m_path = p;
        }
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return m_path; }
    // The folder as the program stores folders: with a trailing separator.
    std::string folder(const std::string& sub = {}) const {
        fs::path p = sub.empty() ? m_path : m_path / sub;
        if (!sub.empty()) fs::create_directories(p);
        return p.string() + carrowick::kPathSeparator;
    }

private:
    fs::path m_path;
};

// Puts back the process's current directory and an environment variable.
class CwdGuard {
public:
    CwdGuard() : m_cwd(fs::current_path()) {}
    ~CwdGuard() {
        std::error_code ec;
        fs::current_path(m_cwd, ec);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    fs::path m_cwd;
};

// Stands in for the power-off request: counts, never powers anything off.
class ShutdownRecorder final : public carrowick::ShutdownRequest {
public:
    carrowick::Result<> request() override {
        ++count;
        return {};
    }
    int count = 0;
};

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name) {
        const char* v = std::getenv(name);
        m_had = v != nullptr;
        if (m_had) m_value = v;
    }
    ~EnvGuard() {
#ifdef _WIN32
        _putenv_s(m_name.c_str(), m_had ? m_value.c_str() : "");
#else
        if (m_had)
            setenv(m_name.c_str(), m_value.c_str(), 1);
        else
            unsetenv(m_name.c_str());
#endif
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string m_name;
    std::string m_value;
    bool m_had = false;
};

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings store as a map; every call goes into `log` so that tests see the
// order of store and platform operations together.
class MemoryStore final : public carrowick::SettingsStore {
public:
    explicit MemoryStore(std::vector<std::string>& log) : m_log(log) {}

    void open() override { m_log.push_back("open"); }
    std::string readString(const std::string& name, const std::string& fallback) override {
        m_log.push_back("read " + name + " default " + fallback);
        const auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
    void writeString(const std::string& name, const std::string& text) override {
        m_log.push_back("write " + name + "=" + text);
        if (failWrites) throw std::runtime_error("store failed");
        values[name] = text;
    }
    void close() override { m_log.push_back("close"); }

    std::map<std::string, std::string> values;
    bool failWrites = false;

private:
    std::vector<std::string>& m_log;
};

// One start of the fake encoder.
struct EncoderStart {
    std::string cwd;
    std::string inheritedFds;  // blank-separated, empty when none
    std::string wait;          // "none", "ok" or "timeout"
    std::vector<std::string> argv;
};

inline std::vector<EncoderStart> readStarts(const fs::path& log) {
    const std::string text = readFile(log);
    std::vector<std::string> tokens;
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        const auto end = text.find('\0', begin);
        if (end == std::string::npos) break;
        tokens.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    std::vector<EncoderStart> starts;
    for (std::size_t i = 0; i + 3 < tokens.size();) {
        const std::size_t n = std::stoul(tokens[i]);
        if (i + n >= tokens.size()) break;
        EncoderStart s{tokens[i + 1], tokens[i + 2], tokens[i + 3], {}};
        for (std::size_t k = 4; k <= n; ++k) s.argv.push_back(tokens[i + k]);
        starts.push_back(s);
        i += n + 1;
    }
    return starts;
}

}  // namespace batchtest
