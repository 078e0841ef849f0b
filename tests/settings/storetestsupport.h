// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace storetest {

namespace fs = std::filesystem;

// Gives an empty string for a missing file too, so a test that must tell missing from empty has to
// check that the file exists.
inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream does not create folders, so they are made first; it is a temporary, closed by the end
// of its statement, so the text can be read back on return.
inline void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A fresh temporary HOME and XDG_CONFIG_HOME for each test, removed after it,
// so no test sees another's store or the real one.
class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "carrowick-settings-XXXXXX").string();
        // On failure this leaves SetUp() before the environment is touched, and gtest skips the
        // test's body.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
        fs::create_directories(m_root / "home");
        setenv("HOME", (m_root / "home").c_str(), 1);
        // Only the path is set; the config folder itself is not made, so each test starts without
        // a store.
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    fs::path storeFile() const { return m_root / "config" / "Carrowick" / "registry.reg"; }
    fs::path storeFolder() const { return storeFile().parent_path(); }

    fs::path m_root;
};

}  // namespace storetest
