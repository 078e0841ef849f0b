// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/list/listview.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "app/list/filelistmodel.h"

namespace carrowick {

QString emptyListText() {
    return QStringLiteral("Right-click to add WAV files, or drop them here");
}

void PopupMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    const QList<QKeySequence> keys = action->shortcuts();
    if (keys.size() < 2) return;
    QStringList names;
    for (const QKeySequence& key : keys) names << key.toString(QKeySequence::NativeText);
    const QString shown = names.join(QStringLiteral(", "));
    const qsizetype tab = option->text.indexOf(QLatin1Char('\t'));
    option->text = (tab < 0 ? option->text : option->text.left(tab)) + QLatin1Char('\t') + shown;
    // The menu keeps room for the first shortcut only; the item's short text
    // leaves room for the rest.
    const int wanted = fontMetrics().horizontalAdvance(shown) +
                       2 * style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this);
    option->reservedShortcutWidth = std::max(option->reservedShortcutWidth, wanted);
}

ListViewParts::ListViewParts(QTreeView& view, FileListModel& model, QMenu& menu,
                             std::function<void()> onDoubleClick)
    : QObject(&view), m_view(view), m_model(model), m_onDoubleClick(std::move(onDoubleClick)) {
    m_view.setTextElideMode(Qt::ElideMiddle);
    m_viewport = m_view.viewport();
    m_viewport->installEventFilter(this);

    // The menu's actions act from the list too. Delete only while the list has
    // the focus, so that Delete still edits the text of the Settings page.
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || action->shortcuts().isEmpty()) continue;
        action->setShortcutContext(action->shortcut() == QKeySequence(QKeySequence::Delete)
                                       ? Qt::WidgetWithChildrenShortcut
                                       : Qt::WindowShortcut);
        m_view.addAction(action);
    }
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &m_view);
    menuKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(menuKey, &QShortcut::activated, this, &ListViewParts::openMenuFromKeyboard);

    QHeaderView* header = m_view.header();
    // A click on a shown indicator flips it; the list has one order only.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [header](int section, Qt::SortOrder order) {
                if (section != 0 || order != Qt::AscendingOrder)
                    header->setSortIndicator(0, Qt::AscendingOrder);
            });
    connect(&m_model, &QAbstractItemModel::modelReset, this, &ListViewParts::follow);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &ListViewParts::follow);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &ListViewParts::follow);
    follow();
}

void ListViewParts::follow() {
    const bool empty = m_model.rowCount() == 0;
    m_view.setAccessibleDescription(empty ? emptyListText() : QString());
    QHeaderView* header = m_view.header();
    if (m_model.list().isSorted() && !header->isSortIndicatorShown()) {
        header->setSortIndicator(0, Qt::AscendingOrder);
        header->setSortIndicatorShown(true);
    }
    m_view.viewport()->update();
}

void ListViewParts::openMenuFromKeyboard() {
    // Where the Menu key opens it: at the current row, or at the list's top left.
    const QModelIndex current = m_view.currentIndex();
    const QPoint at = current.isValid() ? m_view.visualRect(current).center() : QPoint(4, 4);
    emit m_view.customContextMenuRequested(at);
}

bool ListViewParts::eventFilter(QObject* watched, QEvent* event) {
    if (m_forwarding || watched != m_viewport) return false;
    if (event->type() == QEvent::Paint && m_model.rowCount() == 0) {
        // The view paints first; the words go on top of its empty background.
        m_forwarding = true;
        QCoreApplication::sendEvent(watched, event);
        m_forwarding = false;
        QWidget* viewport = m_view.viewport();
        QPainter painter(viewport);
        painter.setFont(m_view.font());
        painter.setPen(m_view.palette().color(QPalette::Disabled, QPalette::Text));
        painter.drawText(viewport->rect().adjusted(8, 8, -8, -8),
                         Qt::AlignCenter | Qt::TextWordWrap, emptyListText());
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The list handles the click first: a second press that lands on
        // another row selects that row, and it is the one to play.
        if (!m_view.isEnabled()) return true;
        m_forwarding = true;
        QCoreApplication::sendEvent(watched, event);
        m_forwarding = false;
        if (m_onDoubleClick) m_onDoubleClick();
        return true;
    }
    return false;
}

}  // namespace carrowick
