// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTreeView;

namespace carrowick {

class FileListModel;

// The words the empty list shows in its middle, and its accessible description
// while it is empty.
QString emptyListText();

// The list's context menu. An item with more than one shortcut shows them all
// ("Ins, Ctrl+O"), where a plain menu shows only the first.
class PopupMenu final : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// How the file list looks and answers keys beyond what its layout gives:
// - while it is empty, the words of emptyListText() in grey in its middle;
// - names shortened in their middle, so the file's own name stays in sight;
// - the sort indicator on "Name" once the list is sorted (ascending: the only order);
// - the context menu's shortcuts act on the list (Delete while it has the
//   focus, the others while its page shows), and Shift+F10 opens the menu as
//   the Menu key does;
// - a double click anywhere on it, also on the empty space below the items,
//   calls `onDoubleClick` once the view has handled the click.
// A disabled list (during a run) takes no key and no double click.
class ListViewParts final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListViewParts)
public:
    ListViewParts(QTreeView& view, FileListModel& model, QMenu& menu,
                  std::function<void()> onDoubleClick);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the list's contents: the empty list's words and the sort indicator.
    void follow();
    void openMenuFromKeyboard();

    QTreeView& m_view;
    // Kept apart: the view asks nothing of itself while it is being destroyed,
    // and its viewport's last events come then.
    QPointer<QWidget> m_viewport;
    FileListModel& m_model;
    std::function<void()> m_onDoubleClick;
    bool m_forwarding = false;
};

}  // namespace carrowick
