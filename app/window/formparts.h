// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/boxes/filedialog.h"
#include "encoding/encoderoptions.h"

class QMenu;
class QWidget;

namespace Ui {
class TMain;
}

namespace carrowick {

// The fixed parts of the main window as its layout gives them, apart from
// the handlers that use them.

// The About page's three links: the mail address and the two web pages.
inline constexpr const char* kEmailLink = "mailto:carrowick@example.org?subject=Carrowick";
inline constexpr const char* kHomepageLink = "https://carrowick.example.org/";
inline constexpr const char* kZembrelLink = "https://zembrel.example.org/";

// The options of the three file dialogs: "Add", the encoder and the save folder.
FileDialogOptions openDialog1Options();
FileDialogOptions encodedirOptions();
FileDialogOptions saveDialog1Options();

// The list's context menu, its items and separators named as the layout names them.
QMenu* makePopupMenu1(QWidget* parent);

// What screen readers are told beyond the captions: which label names which
// box, and what the two "Change" buttons change.
void describeForScreenReaders(Ui::TMain& ui);

// The power-off box has no caption of its own: a click on the sentence beside
// it ticks or clears it, as a click on a box's own caption does.
void tieCaptionsToTheirBoxes(Ui::TMain& ui);

// The bitrate text, the mode and its quality and the nine flags as the
// Settings page shows them.
EncoderOptions readBoxOptions(const Ui::TMain& ui);
void writeBoxOptions(Ui::TMain& ui, const EncoderOptions& options);

// Sets the Mode and Quality boxes.
void showMode(Ui::TMain& ui, BitrateMode mode, int quality);
// The items of the Mode and Quality boxes, from the core's words.
void fillModeChoices(Ui::TMain& ui);
// What the mode and quality chosen mean for the page: the boxes a mode does
// not use are off, a box that does nothing in a mode says so in its
// description, and the quality's line in plain words stands under it.
void showModeRule(Ui::TMain& ui);

}  // namespace carrowick
