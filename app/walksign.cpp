// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/walksign.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "app/filelistmodel.h"
#include "app/listfeed.h"
#include "app/pathcaption.h"

namespace carrowick {

QString WalkSign::walkingText(const QString& folder) {
    return QStringLiteral("Adding the WAV files in ") + folder + QStringLiteral("\u2026");
}

QString WalkSign::heldText(const QString& folder) {
    return QStringLiteral("The WAV files in ") + folder +
           QStringLiteral(" are added after this run");
}

WalkSign::WalkSign(QTreeView& list, std::function<void()> onStop) : QObject(&list), m_list(list) {
    m_strip = new QWidget(list.parentWidget());
    m_strip->setObjectName(QStringLiteral("WalkSign"));
    auto* layout = new QHBoxLayout(m_strip);
    layout->setContentsMargins(4, 2, 2, 2);
    m_caption = new PathCaption(m_strip);
    m_caption->setObjectName(QStringLiteral("WalkCaption"));
    m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_stop = new QPushButton(QStringLiteral("Stop adding"), m_strip);
    m_stop->setObjectName(QStringLiteral("StopAdding"));
    m_stop->setAccessibleDescription(QStringLiteral("Stop looking for WAV files in this folder"));
    layout->addWidget(m_caption, 1);
    layout->addWidget(m_stop);
    // In the order seen: after the list, before Encode below the strip; made
    // last, it would come after every control of the window.
    QWidget::setTabOrder(&list, m_stop);
    m_strip->hide();
    connect(m_stop, &QPushButton::clicked, this, [stop = std::move(onStop)] { stop(); });
}

void WalkSign::follow(ListFeed& feed, QTreeView& list) {
    auto* sign = new WalkSign(list, [&feed] { feed.stopWalk(); });
    feed.setOnWalkChanged(
        [&feed, sign] { sign->show(FileListModel::toDisplay(feed.walkedFolder()), feed.held()); });
}

void WalkSign::show(const QString& folder, bool held) {
    if (folder.isEmpty()) {
        if (m_strip->isHidden()) return;
        m_strip->hide();
        m_list.setGeometry(m_listBounds);
        m_list.viewport()->unsetCursor();
        return;
    }
    const QString text = held ? heldText(folder) : walkingText(folder);
    if (m_strip->isHidden()) {
        m_listBounds = m_list.geometry();
        const int height = std::max(m_strip->sizeHint().height(), m_stop->sizeHint().height() + 4);
        const QRect bounds = m_listBounds;
        m_list.setGeometry(bounds.x(), bounds.y(), bounds.width(), bounds.height() - height);
        m_strip->setGeometry(bounds.x(), bounds.bottom() + 1 - height, bounds.width(), height);
        m_strip->show();
        m_strip->raise();
    }
    m_stop->setVisible(!held);
    m_list.viewport()->setCursor(held ? Qt::ArrowCursor : Qt::BusyCursor);
    if (m_caption->text() == text) return;
    m_caption->setPath(text);
    m_caption->setAccessibleName(text);
    QAccessibleEvent changed(m_caption, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace carrowick
