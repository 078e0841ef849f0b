// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filelist/player.h"

namespace carrowick {

// A player for tests: records every call and fails on open when told to. It
// keeps the open state as the real player does, so play and stop without an
// open file fail with the same text.
class FakePlayer final : public Player {
public:
    // The text the real players raise for play and stop with nothing open.
    static constexpr const char* kNoDeviceOpenText = "No MCI device open";

    // Every call in order: "open <path>", "play", "stop", "close".
    std::vector<std::string> calls;
    // The paths given to open, failed ones included.
    std::vector<std::string> openNames;

    // Makes every later open fail with `text`; std::nullopt lets opens succeed.
    void setOpenFailure(std::optional<std::string> text) { m_openFailure = std::move(text); }
    bool isOpen() const { return m_open; }
    bool isPlaying() const { return m_playing; }
    bool playing() const override { return m_playing; }
    // The open file has played to its end: it stays open.
    void playToTheEnd() { m_playing = false; }

    Result<> open(const std::string& path) override {
        calls.push_back("open " + path);
        openNames.push_back(path);
        m_open = false;
        m_playing = false;
        if (m_openFailure) return Failure(*m_openFailure);
        m_open = true;
        return {};
    }
    Result<> play() override {
        calls.emplace_back("play");
        if (!m_open) return Failure(kNoDeviceOpenText);
        m_playing = true;
        return {};
    }
    Result<> stop() override {
        calls.emplace_back("stop");
        if (!m_open) return Failure(kNoDeviceOpenText);
        m_playing = false;
        return {};
    }
    void close() override {
        calls.emplace_back("close");
        m_open = false;
        m_playing = false;
    }

private:
    std::optional<std::string> m_openFailure;
    bool m_open = false;
    bool m_playing = false;
};

}  // namespace carrowick
