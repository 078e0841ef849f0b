// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/formparts.h"

#include <QMenu>

#include "app/list/listview.h"
#include "app/widgets/displaytext.h"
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
    FileDialogOptions o;
    o.kind = FileDialogKind::Save;
    o.title = QStringLiteral("Please select the directory to save in");
    o.filter = QStringLiteral("Example.mp3 (Example.mp3)");
    o.defaultExt = QStringLiteral("example.mp3");
    o.fileName = QStringLiteral("example.mp3");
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
    return menu;
}

void describeForScreenReaders(Ui::TMain& ui) {
    // The bitrate and files-at-once boxes are named by their captions, the
    // caption-less power-off box by the text beside it, the list by its page.
    ui.Label4->setBuddy(ui.Bitratebox);
    ui.Powerdown->setAccessibleName(ui.Label15->text());
    ui.Label16->setBuddy(ui.Jobsbox);
    ui.Label17->setBuddy(ui.Whentherebox);
    ui.Keepfoldersbox->setAccessibleName(QStringLiteral("Keep the folders of added folders"));
    ui.Whentherebox->setAccessibleName(QStringLiteral("When an MP3 is already there"));
    ui.ListView1->setAccessibleName(
        ui.PageControl1->tabText(ui.PageControl1->indexOf(ui.Encodetab)));
    ui.ChangeEnc->setAccessibleDescription(QStringLiteral("Choose the encoder file"));
    ui.ChangeSave->setAccessibleDescription(
        QStringLiteral("Choose the folder the MP3 files are saved in"));
}

EncoderOptions readBoxOptions(const Ui::TMain& ui) {
    EncoderOptions o;
    o.bitrate = fromDisplay(ui.Bitratebox->currentText());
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

}  // namespace carrowick
