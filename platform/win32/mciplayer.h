// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "filelist/player.h"

namespace carrowick {

// Plays sound files through the media control interface, the device type
// chosen by Windows from the file. Commands go as MCI command messages with
// the file name in a structure, never as command strings a name could extend.
class MciPlayer final : public Player {
public:
    // What play and stop raise with no device open, as MCI words it.
    static constexpr const char* kNoDeviceOpenText = "No MCI device open";

    MciPlayer() = default;
    ~MciPlayer() override;
    MciPlayer(const MciPlayer&) = delete;
    MciPlayer& operator=(const MciPlayer&) = delete;

    // Fails with "Cannot open <path>: <MCI's error text>" when the file or a
    // device for it cannot be opened.
    Result<> open(const std::string& path) override;
    Result<> play() override;
    Result<> stop() override;
    void close() override;

    // True while MCI reports the open device as playing.
    bool playing() const override;

private:
    unsigned int m_device = 0;  // MCIDEVICEID, 0 when nothing is open
};

}  // namespace carrowick
