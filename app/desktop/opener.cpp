// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/opener.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/widgets/displaytext.h"

namespace carrowick {

bool openWithDesktop(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(toDisplay(path)));
}

}  // namespace carrowick
