// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/boxqueue.h"

#include <QDialog>
#include <utility>

namespace carrowick {

BoxQueue::BoxQueue() = default;

BoxQueue::~BoxQueue() { delete m_open.data(); }

void BoxQueue::open(QWidget* parent, Box box) {
    if (m_ending) {
        if (box.dismissed) box.dismissed();
        return;
    }
    m_waiting.push_back({parent, parent != nullptr, std::move(box)});
    next();
}

void BoxQueue::next() {
    while (!m_open && !m_waiting.empty()) {
        Waiting waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (waiting.hadParent && !waiting.parent) continue;
        QDialog* box = waiting.box.make(waiting.parent);
        m_open = box;
        m_openDismissed = std::move(waiting.box.dismissed);
        m_openEnded = connect(box, &QDialog::finished, this,
                              [this, box, ended = std::move(waiting.box.ended)] {
                                  disconnect(m_openEnded);
                                  m_open = nullptr;
                                  m_openDismissed = nullptr;
                                  box->deleteLater();
                                  if (ended) ended(*box);
                                  next();
                              });
        // A box that goes with its window never finishes: the next one's
        // turn, once the window has gone wholly.
        connect(box, &QObject::destroyed, this, &BoxQueue::next, Qt::QueuedConnection);
        box->open();
    }
}

void BoxQueue::dismiss() {
    m_ending = true;
    if (QDialog* box = m_open) {
        disconnect(m_openEnded);
        m_open = nullptr;
        const std::function<void()> dismissed = std::exchange(m_openDismissed, nullptr);
        box->done(QDialog::Rejected);
        box->deleteLater();
        if (dismissed) dismissed();
    }
    for (Waiting& waiting : std::exchange(m_waiting, {}))
        if (waiting.box.dismissed && (!waiting.hadParent || waiting.parent))
            waiting.box.dismissed();
}

}  // namespace carrowick
