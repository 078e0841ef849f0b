// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/list/walksign.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "app/list/listfeed.h"
#include "app/widgets/displaytext.h"
#include "app/widgets/pathcaption.h"

namespace carrowick {

// Shows which name is being looked at in a strip that takes its height from the bottom of the
// list. follow() ties a sign to a feed, whose changes reach show(); that stores the request and
// lets the timer decide when apply() puts it on screen. Only an empty name skips the timer and
// hides the strip at once. The list's bounds are saved as the strip comes and given back as it
// goes.
QString WalkSign::walkingText(const QString& folder) {
    return QStringLiteral("Adding the WAV files in ") + folder + QStringLiteral("\u2026");
}

QString WalkSign::lookingText(const QString& name) {
    return QStringLiteral("Adding ") + name + QStringLiteral("\u2026");
}

QString WalkSign::heldText(const QString& folder) {
    return QStringLiteral("The WAV files in ") + folder +
           QStringLiteral(" are added after this run");
}

QString WalkSign::heldLookingText(const QString& name) {
    return QStringLiteral("Adding ") + name + QStringLiteral(" after this run");
}

WalkSign::WalkSign(QTreeView& list, std::function<void()> onStop) : QObject(&list), m_list(list) {
    // A sibling of the list, so the geometry of both is in the same coordinates.
    m_strip = new QWidget(list.parentWidget());
    m_strip->setObjectName(QStringLiteral("WalkSign"));
    auto* layout = new QHBoxLayout(m_strip);
    layout->setContentsMargins(4, 2, 2, 2);
    m_caption = new PathCaption(m_strip);
    m_caption->setObjectName(QStringLiteral("WalkCaption"));
    // The caption's own width is ignored, so a long name cannot widen the strip or push the button
    // out.
    m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_stop = new QPushButton(QStringLiteral("Stop adding"), m_strip);
    m_stop->setObjectName(QStringLiteral("StopAdding"));
    layout->addWidget(m_caption, 1);
    layout->addWidget(m_stop);
    // In the order seen: after the list, before Encode below the strip; made
    // last, it would come after every control of the window.
    QWidget::setTabOrder(&list, m_stop);
    m_strip->hide();
    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(kDelayMs);
    connect(m_delay, &QTimer::timeout, this, [this] { apply(); });
    // The strip goes at once; what is looked at next has its own moment before it comes.
    connect(m_stop, &QPushButton::clicked, this, [this, stop = std::move(onStop)] {
        // Cleared before stop(), which can lead to show() for the next name; in the other order
        // this call would wipe that name out.
        show(QString(), false, false);
        stop();
    });
}

void WalkSign::follow(ListFeed& feed, QTreeView& list) {
    // The list owns the sign while the feed's handler holds a bare pointer to it, so the feed must
    // report no change once the list is gone.
    auto* sign = new WalkSign(list, [&feed] { feed.stopWalk(); });
    feed.setOnWalkChanged([&feed, sign] {
        const ListFeed::Looking looking = feed.looking();
        sign->show(toDisplay(looking.name), looking.folder, feed.held());
    });
}

// With the 200 ms delay, a name given at 0 appears at 200. A second at 250 is shown at once and
// restarts the timer; a third at 300 is only stored, and appears at 450. A name cleared before 200
// is never seen.
void WalkSign::show(const QString& name, bool folder, bool held) {
    m_name = name;
    m_folder = folder;
    m_held = held;
    if (name.isEmpty()) {
        m_delay->stop();
        apply();
        return;
    }
    // Shown when the delay is over: the first time, or after a change just shown.
    if (m_delay->isActive()) return;
    if (m_strip->isHidden()) {
        m_delay->start();
        return;
    }
    apply();
    m_delay->start();
}

void WalkSign::apply() {
    if (m_name.isEmpty()) {
        // Without a strip on screen there are no current bounds to give back, and the list must
        // keep its geometry.
        if (m_strip->isHidden()) return;
        m_strip->hide();
        m_list.setGeometry(m_listBounds);
        m_list.viewport()->unsetCursor();
        return;
    }
    const QString text = m_folder ? (m_held ? heldText(m_name) : walkingText(m_name))
                                  : (m_held ? heldLookingText(m_name) : lookingText(m_name));
    if (m_strip->isHidden()) {
        // Saved only as the strip comes; on a later change the list is already shortened.
        m_listBounds = m_list.geometry();
        // The 4 is the layout's top and bottom margins, 2 each.
        const int height = std::max(m_strip->sizeHint().height(), m_stop->sizeHint().height() + 4);
        const QRect bounds = m_listBounds;
        m_list.setGeometry(bounds.x(), bounds.y(), bounds.width(), bounds.height() - height);
        // QRect's bottom() is y + height - 1, hence the + 1. A list at y 10, 300 high, with a
        // strip of 30 shrinks to 270 and ends at 279; the strip starts at 280.
        m_strip->setGeometry(bounds.x(), bounds.bottom() + 1 - height, bounds.width(), height);
        m_strip->show();
        m_strip->raise();
    }
    m_stop->setVisible(!m_held);
    m_stop->setAccessibleDescription(
        m_folder ? QStringLiteral("Stop looking for WAV files in this folder")
                 : QStringLiteral("Leave this name out of the list"));
    m_list.viewport()->setCursor(m_held ? Qt::ArrowCursor : Qt::BusyCursor);
    // An unchanged text ends here, so a screen reader is not told the same name twice.
    if (m_caption->text() == text) return;
    m_caption->setPath(text);
    m_caption->setAccessibleName(text);
    QAccessibleEvent changed(m_caption, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace carrowick
