// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/displaytext.h"

#include <QDir>
#include <QFile>

#include "base/oneline.h"

namespace carrowick {

// Linux keeps paths as the bytes the system gave; Windows names files in
// UTF-16, which the core carries as UTF-8, with the system's own separator
// (Qt's dialogs and drops give "/").
QString toDisplay(const std::string& caption) {
#ifdef _WIN32
    return QString::fromStdString(caption);
#else
    return QFile::decodeName(QByteArray::fromStdString(caption));
#endif
}

std::string fromDisplay(const QString& path) {
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString toShownLine(const std::string& caption) { return toDisplay(oneLine(caption)); }

QString toShownLine(const QString& text) {
    return QString::fromStdString(oneLine(text.toStdString()));
}

QString withPathsWhole(QString text) {
    // A word joiner after the drive's colon: no line breaks there.
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char(':') && text[i + 1] == QLatin1Char('\\') &&
            text[i - 1].isLetter() && (i == 1 || !text[i - 2].isLetterOrNumber()))
            text.insert(++i, QChar(0x2060));
    }
    return text;
}

}  // namespace carrowick
