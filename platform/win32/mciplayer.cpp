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

}  // namespace

MciPlayer::~MciPlayer() { close(); }

void MciPlayer::open(const std::string& path) {
    close();
    const std::wstring name = toWide(path);
    MCI_OPEN_PARMSW parms{};
    parms.lpstrElementName = name.c_str();
    const MCIERROR error = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT,
                                           reinterpret_cast<DWORD_PTR>(&parms));
    if (error != 0) throw Error("Cannot open " + path + ": " + mciErrorText(error));
    m_device = parms.wDeviceID;
}

void MciPlayer::play() {
    if (m_device == 0) throw Error(kNoDeviceOpenText);
    // From the start, without waiting for the end; the result is not examined.
    MCI_PLAY_PARMS parms{};
    parms.dwFrom = 0;
    mciSendCommandW(m_device, MCI_PLAY, MCI_FROM, reinterpret_cast<DWORD_PTR>(&parms));
}

void MciPlayer::stop() {
    if (m_device == 0) throw Error(kNoDeviceOpenText);
    MCI_GENERIC_PARMS parms{};
    mciSendCommandW(m_device, MCI_STOP, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms));
}

void MciPlayer::close() {
    if (m_device == 0) return;
    MCI_GENERIC_PARMS parms{};
    mciSendCommandW(m_device, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms));
    m_device = 0;
}

}  // namespace carrowick
