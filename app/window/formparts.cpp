// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/formparts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <iterator>
#include <utility>

#include "app/list/listview.h"
#include "app/widgets/displaytext.h"
#include "app/widgets/namedcombo.h"
#include "ui_Unit1.h"

namespace carrowick {

FileDialogOptions openDialog1Options() {
    FileDialogOptions o;
    o.title = QStringLiteral("Please select files to convert");
    // Recorders write ".WAV": a system dialog that matches letter case lists those too.
    o.filter = QStringLiteral("wav (*.wav *.WAV)");
    o.defaultExt = QStringLiteral("*.wav");
    o.multiSelect = true;
    o.mustExist = true;
    return o;
}

FileDialogOptions encodedirOptions() {
    FileDialogOptions o;
    o.title = QStringLiteral("Please select the encoder batch file");
    o.filter = QStringLiteral("zembrel.exe (zembrel.exe)");
    return o;
}

FileDialogOptions saveDialog1Options() {
    // A folder is chosen as a folder: no file name to type, none to throw away.
    FileDialogOptions o;
    o.kind = FileDialogKind::Folder;
    o.title = QStringLiteral("Please select the directory to save in");
    o.mustExist = true;
    return o;
}

QMenu* makePopupMenu1(QWidget* parent) {
    auto* menu = new PopupMenu(parent);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    const auto add = [menu](const char* name, const QString& text,
                            const QList<QKeySequence>& keys = {}) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        // Shown also where the desktop hides shortcuts in context menus: they
        // are the only place the list's keys are told.
        action->setShortcutVisibleInContextMenu(true);
    };
    const auto separator = [menu](const char* name) {
        menu->addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    add("Add1", QStringLiteral("Add"),
        {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_O)});
    add("AddFolder1", QStringLiteral("Add folder\u2026"));
    add("Delete1", QStringLiteral("Delete"), {QKeySequence(QKeySequence::Delete)});
    separator("N3");
    add("Play1", QStringLiteral("Play"));
    add("Stop1", QStringLiteral("Stop"));
    separator("N2");
    add("Clear1", QStringLiteral("Clear"));
    separator("N4");
    add("EncodeFailed1", QStringLiteral("Encode the failed ones again"));
    menu->findChild<QAction*>(QStringLiteral("EncodeFailed1"))->setVisible(false);
    return menu;
}

namespace {

constexpr const char* kAtDescription =
    "Encodes with psychoacoustic model 2: a thorough analysis, slower";

}  // namespace

void describeForScreenReaders(Ui::TMain& ui) {
#ifndef _WIN32
    // The form's "Windows 95 or 98" is false here.
    ui.Label15->setText(
        QStringLiteral("Power off the computer when finished encoding - useful for overnight "
                       "encoding"));
#endif
    // The files-at-once box is named by its caption, the caption-less
    // power-off box by the text beside it, the list by its page. The bitrate
    // box is "Bitrate", not the number it holds nor its caption's sentence.
    ui.Label4->setBuddy(ui.Bitratebox);
    nameForScreenReaders(*ui.Bitratebox, QStringLiteral("Bitrate"));
    ui.Powerdown->setAccessibleName(ui.Label15->text());
    // The captions as they are meant, not as the form writes them: "CRC "
    // with its trailing blank, "AT&T" whose "&" a toolkit takes for a mnemonic.
    ui.CRCbox->setAccessibleName(QStringLiteral("CRC"));
    ui.ATbox->setAccessibleName(QStringLiteral("AT&T"));
    // What each flag does, in a sentence a screen reader reads after its name.
    const std::pair<QWidget*, const char*> flags[] = {
        {ui.Highbox,
         "Asks the system to run the encoder at a higher priority; it runs at normal priority "
         "when that is refused"},
        {ui.CRCbox, "Protects every MP3 frame with a checksum, so a player can tell a damaged one"},
        {ui.Originalbox, "Marks the MP3 as an original, not a copy"},
        {ui.Copyrightbox, "Marks the MP3 as under copyright"},
        {ui.Downmixbox, "Mixes a stereo recording down to one mono channel"},
        {ui.Normalbox, "Marks the MP3 as recorded with 50/15 microsecond emphasis"},
        {ui.CCITTbox, "Marks the MP3 as recorded with CCITT J.17 emphasis"},
        {ui.Musicianbox, "Encodes with psychoacoustic model 1: a fast analysis of the sound"},
        {ui.ATbox, kAtDescription},
    };
    for (const auto& [box, what] : flags) box->setAccessibleDescription(QString::fromLatin1(what));
    ui.Label16->setBuddy(ui.Jobsbox);
    ui.Label17->setBuddy(ui.Whentherebox);
    ui.Keepfoldersbox->setAccessibleName(QStringLiteral("Keep the folders of added folders"));
    ui.Whentherebox->setAccessibleName(QStringLiteral("When an MP3 is already there"));
    ui.ListView1->setAccessibleName(
        ui.PageControl1->tabText(ui.PageControl1->indexOf(ui.Encodetab)));
    ui.Label18->setBuddy(ui.Modebox);
    ui.Modebox->setAccessibleName(QStringLiteral("Mode"));
    ui.Label19->setBuddy(ui.Qualitybox);
    ui.Qualitybox->setAccessibleName(QStringLiteral("Quality"));
    // The About page's logo is the program's name drawn: read as that, not as
    // an image without a name.
    ui.Logo->setAccessibleName(QStringLiteral("Carrowick"));
    ui.ChangeEnc->setAccessibleDescription(QStringLiteral("Choose the encoder file"));
    ui.ChangeSave->setAccessibleDescription(
        QStringLiteral("Choose the folder the MP3 files are saved in"));
}

namespace {

// Clicks `box` when its caption, a label beside it, is clicked with the left
// button; a greyed-out box stays as it is.
class CaptionClick final : public QObject {
public:
    CaptionClick(QLabel& caption, QAbstractButton& box) : QObject(&caption), m_box(box) {
        caption.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* caption = static_cast<QWidget*>(watched);
        if (mouse->button() != Qt::LeftButton ||
            !caption->rect().contains(mouse->position().toPoint()))
            return false;
        m_box.click();
        return true;
    }

private:
    QAbstractButton& m_box;
};

}  // namespace

void tieCaptionsToTheirBoxes(Ui::TMain& ui) { new CaptionClick(*ui.Label15, *ui.Powerdown); }

EncoderOptions readBoxOptions(const Ui::TMain& ui) {
    EncoderOptions o;
    o.bitrate = fromDisplay(ui.Bitratebox->currentText());
    o.mode = kModes[std::max(0, ui.Modebox->currentIndex())];
    o.quality = std::max(kBestQuality, ui.Qualitybox->currentIndex());
    o.copyright = ui.Copyrightbox->isChecked();
    o.high = ui.Highbox->isChecked();
    o.original = ui.Originalbox->isChecked();
    o.downmix = ui.Downmixbox->isChecked();
    o.crc = ui.CRCbox->isChecked();
    o.musician = ui.Musicianbox->isChecked();
    o.at = ui.ATbox->isChecked();
    o.ccitt = ui.CCITTbox->isChecked();
    o.normal = ui.Normalbox->isChecked();
    return o;
}

void writeBoxOptions(Ui::TMain& ui, const EncoderOptions& o) {
    ui.Bitratebox->setCurrentText(toDisplay(o.bitrate));
    showMode(ui, o.mode, o.quality);
    ui.Copyrightbox->setChecked(o.copyright);
    ui.Highbox->setChecked(o.high);
    ui.Originalbox->setChecked(o.original);
    ui.Downmixbox->setChecked(o.downmix);
    ui.CRCbox->setChecked(o.crc);
    ui.Musicianbox->setChecked(o.musician);
    ui.ATbox->setChecked(o.at);
    ui.CCITTbox->setChecked(o.ccitt);
    ui.Normalbox->setChecked(o.normal);
}

void showMode(Ui::TMain& ui, BitrateMode mode, int quality) {
    ui.Modebox->setCurrentIndex(static_cast<int>(
        std::find(std::begin(kModes), std::end(kModes), mode) - std::begin(kModes)));
    ui.Qualitybox->setCurrentIndex(std::clamp(quality, kBestQuality, kSmallestQuality));
}

void fillModeChoices(Ui::TMain& ui) {
    for (const BitrateMode mode : kModes) ui.Modebox->addItem(QString::fromUtf8(modeCaption(mode)));
    for (int q = kBestQuality; q <= kSmallestQuality; ++q)
        ui.Qualitybox->addItem(QString::fromStdString(qualityCaption(q)));
    ui.Modebox->setCurrentIndex(0);
    ui.Qualitybox->setCurrentIndex(kStartQuality);
    showModeRule(ui);
}

void showModeRule(Ui::TMain& ui) {
    const EncoderOptions o = readBoxOptions(ui);
    const bool variable = o.mode == BitrateMode::Variable;
    ui.Bitratebox->setEnabled(!variable);
    ui.Label4->setEnabled(!variable);
    ui.Label11->setEnabled(!variable);
    ui.Qualitybox->setEnabled(variable);
    ui.Label19->setEnabled(variable);
    ui.Label20->setEnabled(variable);
    ui.Label20->setText(QString::fromUtf8(qualityWords(o.quality)));
    QString bitrateHelp;
    if (variable) {
        bitrateHelp = QStringLiteral("Not used with a variable bitrate: the quality sets the size");
    } else if (o.mode == BitrateMode::Average) {
        bitrateHelp = QStringLiteral("The average bitrate the file is held near");
    }
    ui.Bitratebox->setToolTip(bitrateHelp);
    ui.Bitratebox->setAccessibleDescription(bitrateHelp);
    // The encoder's variable-bitrate method already analyses as carefully as
    // model 2 does, so the box changes nothing there.
    const QString atHelp = variable
                               ? QStringLiteral(
                                     "Changes nothing with a variable bitrate: that analyses as "
                                     "thoroughly already")
                               : QString();
    ui.ATbox->setToolTip(atHelp);
    // What the box does, and, with a variable bitrate, that it changes nothing.
    ui.ATbox->setAccessibleDescription(
        QString::fromLatin1(kAtDescription) +
        (atHelp.isEmpty() ? QString() : QStringLiteral(". ") + atHelp));
}

}  // namespace carrowick
