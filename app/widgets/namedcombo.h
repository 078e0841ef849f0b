// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QComboBox;
class QString;

namespace carrowick {

// Gives an editable combo box a name a screen reader reads. Qt names an
// editable combo box by the text in it on Linux ("128"), whatever its
// accessible name says; such a box then says `name`, with its text as its value.
void nameForScreenReaders(QComboBox& box, const QString& name);

}  // namespace carrowick
