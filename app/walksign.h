// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

class QPushButton;
class QTreeView;
class QWidget;

namespace carrowick {

class ListFeed;
class PathCaption;

// The strip at the foot of the file list while a folder's files are looked
// for: "Adding the WAV files in <folder>…" and a "Stop adding" button. The
// list gives up the strip's height while it shows, and shows the busy cursor.
// During a run it says the files come after the run.
class WalkSign final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WalkSign)
public:
    // The caption while a folder is walked, and while its files wait for a run to end.
    static QString walkingText(const QString& folder);
    static QString heldText(const QString& folder);

    WalkSign(QTreeView& list, std::function<void()> onStop);
    // A sign on `list` that follows `feed`'s walks; Stop gives the walk up.
    static void follow(ListFeed& feed, QTreeView& list);

    // Shows the sign for `folder` (held: its files wait for the run), or
    // hides it when `folder` is empty.
    void show(const QString& folder, bool held);

private:
    QTreeView& m_list;
    QWidget* m_strip = nullptr;
    PathCaption* m_caption = nullptr;
    QPushButton* m_stop = nullptr;
    // The list's own bounds, given back when the strip goes.
    QRect m_listBounds;
};

}  // namespace carrowick
