#include "app/runinputblock.h"

#include <QCoreApplication>
#include <QEvent>

namespace carrowick {

bool RunInputBlock::Eater::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            // A close event arrives accepted: eaten as it is, the window would close.
            event->ignore();
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

RunInputBlock::RunInputBlock() { QCoreApplication::instance()->installEventFilter(&m_eater); }

RunInputBlock::~RunInputBlock() {
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&m_eater);
}

}  // namespace carrowick
