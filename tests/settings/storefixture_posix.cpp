// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/regfilestore.h"
#include "tests/settings/storefixture.h"

namespace storetest {

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so holdsEmptyKey() answers
// false for it rather than failing.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Ends right after the key line, so putNumber() can append a value to it directly, while
// holdsEmptyKey() expects one more blank line.
const char* kKeyText = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]\r\n";

}  // namespace

struct PlatformStore::State {
    fs::path root;
    // Must match the XDG_CONFIG_HOME set in the constructor; breakKey() moves that variable but
    // not this path.
    fs::path file() const { return root / "config" / "Carrowick" / "registry.reg"; }
};

PlatformStore::PlatformStore() : m_state(std::make_unique<State>()) {
    std::string tmpl = (fs::temp_directory_path() / "carrowick-settings-XXXXXX").string();
    // mkdtemp() writes the folder's real name over the X's in place, so tmpl is the path from here
    // on.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no temporary folder");
    m_state->root = tmpl;
    fs::create_directories(m_state->root / "home");
    setenv("HOME", (m_state->root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_state->root / "config").c_str(), 1);
}

PlatformStore::~PlatformStore() {
    // With an error code remove_all() reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ec;
    fs::remove_all(m_state->root, ec);
}

std::unique_ptr<carrowick::SettingsStore> PlatformStore::make() const {
    return carrowick::makeSettingsStore();
}

bool PlatformStore::holdsEmptyKey() const {
    // Compared byte for byte: any value, comment or other line end makes this false.
    return readFile(m_state->file()) == std::string(kKeyText) + "\r\n";
}

void PlatformStore::putNumber(const std::string& name) {
    // Replaces the whole file, so values stored earlier are gone.
    writeFile(m_state->file(), std::string(kKeyText) + "\"" + name + "\"=dword:00000001\r\n");
}

void PlatformStore::breakKey() {
    // A configuration folder below a plain file can never be made.
    writeFile(m_state->root / "plainfile", "x");
    setenv("XDG_CONFIG_HOME", (m_state->root / "plainfile" / "config").c_str(), 1);
}

}  // namespace storetest
