// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/mciplayer.h"

#include <windows.h>

// After windows.h, whose types it uses.
#include <mmsystem.h>

#include "base/error.h"
#include "base/widetext.h"

namespace carrowick {

namespace {

std::string mciErrorText(MCIERROR error) {
    wchar_t text[256] = {};
    if (!mciGetErrorStringW(error, text, static_cast<UINT>(std::size(text)))) {
        return "MCI error " + std::to_string(error);
    }
    return toUtf8(std::wstring(text));
}

// True when `name` survives the ANSI code page unchanged.
bool fitsAnsiCodePage(const std::wstring& name) {
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(),
                                      static_cast<int>(name.size()), nullptr, 0, nullptr, &lost);
    return n > 0 && !lost;
}

// The name to hand MCI. Its file reader takes names through the ANSI code
// page, so a name outside it goes by its short form (plain ASCII) where the
// volume keeps one; otherwise as it is, and the open says why it failed.
std::wstring nameForMci(const std::wstring& name) {
    if (fitsAnsiCodePage(name)) return name;
    const DWORD n = GetShortPathNameW(name.c_str(), nullptr, 0);
    if (n == 0) return name;
    std::wstring shortName(n, L'\0');
    const DWORD got = GetShortPathNameW(name.c_str(), shortName.data(), n);
    if (got == 0 || got >= n) return name;
    shortName.resize(got);
    return fitsAnsiCodePage(shortName) ? shortName : name;
}

}  // namespace

MciPlayer::~MciPlayer() { close(); }

Result<> MciPlayer::open(const std::string& path) {
    close();
    const std::wstring name = nameForMci(toWide(path));
    MCI_OPEN_PARMSW parms{};
    parms.lpstrElementName = name.c_str();
    const MCIERROR error = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT,
                                           reinterpret_cast<DWORD_PTR>(&parms));
    if (error != 0) return Failure("Cannot open " + path + ": " + mciErrorText(error));
    m_device = parms.wDeviceID;
    return {};
}

Result<> MciPlayer::play() {
    if (m_device == 0) return Failure(kNoDeviceOpenText);
    // From the start, without waiting for the end; the result is not examined.
    MCI_PLAY_PARMS parms{};
    parms.dwFrom = 0;
    mciSendCommandW(m_device, MCI_PLAY, MCI_FROM, reinterpret_cast<DWORD_PTR>(&parms));
    return {};
}

Result<> MciPlayer::stop() {
    if (m_device == 0) return Failure(kNoDeviceOpenText);
    MCI_GENERIC_PARMS parms{};
    mciSendCommandW(m_device, MCI_STOP, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms));
    return {};
}

void MciPlayer::close() {
    if (m_device == 0) return;
    MCI_GENERIC_PARMS parms{};
    mciSendCommandW(m_device, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms));
    m_device = 0;
}

bool MciPlayer::playing() const {
    if (m_device == 0) return false;
    MCI_STATUS_PARMS parms{};
    parms.dwItem = MCI_STATUS_MODE;
    return mciSendCommandW(m_device, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT,
                           reinterpret_cast<DWORD_PTR>(&parms)) == 0 &&
           parms.dwReturn == MCI_MODE_PLAY;
}

}  // namespace carrowick
