// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/messagebox.h"

namespace carrowick {

// Tries counts from `most` downwards, so the first text that fits names the most: with 3, it tries
// 3, 2, 1, then 0.
QString fittedText(MessageBoxRunner& messages, QWidget* parent, MessageKind kind,
                   const std::function<QString(std::size_t)>& textFor, std::size_t most) {
    for (std::size_t names = most; names > 0; --names) {
        QString text = textFor(names);
        if (messages.fits(parent, kind, text)) return text;
    }
    // Not measured with fits(): no shorter text is left to try.
    return textFor(0);
}

}  // namespace carrowick
