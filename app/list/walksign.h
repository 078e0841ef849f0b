// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

class QPushButton;
class QTimer;
class QTreeView;
class QWidget;

namespace carrowick {

class ListFeed;
class PathCaption;

// The strip at the foot of the file list while given names are looked at:
// "Adding the WAV files in <folder>…" for a folder being walked, "Adding
// <name>…" for any other name, and a "Stop adding" button that gives that one
// up. It comes only once a look has lasted kDelayMs, so a drop answered at
// once shows nothing, and it then follows the name looked at no more often
// than that, so a row of quick names does not flicker in it or in a screen
// reader. The list gives up the strip's height while it shows, and shows the
// busy cursor. During a run it says the files come after the run.
class WalkSign final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WalkSign)
public:
    static constexpr int kDelayMs = 200;

    // The caption while a folder is walked or another name is looked at, and
    // while their files wait for a run to end.
    static QString walkingText(const QString& folder);
    static QString lookingText(const QString& name);
    static QString heldText(const QString& folder);
    static QString heldLookingText(const QString& name);

    WalkSign(QTreeView& list, std::function<void()> onStop);
    // A sign on `list` that follows `feed`'s looks; Stop gives the name looked at up.
    static void follow(ListFeed& feed, QTreeView& list);

    // Shows the sign for `name` (a folder being walked, or another name;
    // held: its files wait for the run), or hides it at once when `name` is empty.
    void show(const QString& name, bool folder, bool held);

private:
    // Shows what was last asked for.
    void apply();

    QTreeView& m_list;
    QWidget* m_strip = nullptr;
    PathCaption* m_caption = nullptr;
    QPushButton* m_stop = nullptr;
    // Runs from the look's start to the strip's coming, and after each change shown.
    QTimer* m_delay = nullptr;
    QString m_name;
    bool m_folder = false;
    bool m_held = false;
    // The list's own bounds, given back when the strip goes.
    QRect m_listBounds;
};

}  // namespace carrowick
