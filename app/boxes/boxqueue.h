// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

class QWidget;

namespace carrowick {

// The program's boxes, one at a time: a box asked for while another is up
// opens once that one has closed, so they come in the order they were asked
// for and none stands over another. Each opens window-modal with open() and
// answers through its `ended`; nothing waits for it.
class BoxQueue final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoxQueue)
public:
    struct Box {
        // Builds the box, a child of the parent given to open(), when its turn comes.
        std::function<QDialog*(QWidget* parent)> make;
        // How it ended, once it has (its buttons, Esc or closing it).
        std::function<void(QDialog& box)> ended;
        // It ended unanswered, or never opened: the program is ending.
        std::function<void()> dismissed;
    };

    BoxQueue();
    ~BoxQueue() override;

    // A box whose parent is gone before its turn never opens nor answers:
    // whoever waited for it went with the parent.
    void open(QWidget* parent, Box box);
    // The program is ending: the box up and those waiting end through their
    // `dismissed`, and so does any asked for later, at once.
    void dismiss();
    // Whether a box is up now.
    bool busy() const { return m_open != nullptr; }

private:
    struct Waiting {
        QPointer<QWidget> parent;
        bool hadParent = false;
        Box box;
    };
    void next();

    std::deque<Waiting> m_waiting;
    QPointer<QDialog> m_open;
    std::function<void()> m_openDismissed;
    QMetaObject::Connection m_openEnded;
    bool m_ending = false;
};

}  // namespace carrowick
