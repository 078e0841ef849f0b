// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/list/dropfile.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "app/widgets/displaytext.h"
#include "base/paths.h"

namespace carrowick {

namespace {

bool hasLocalFile(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// The path of a local file URL as the bytes the system uses. The URL carries
// them percent-encoded, so they are decoded straight to bytes: a name that is
// not UTF-8 (caf%E9.wav, from a Latin-1 disk) must not pass through QString.
// A URL that names a host keeps it in front (//host/path), as QUrl::toLocalFile does.
std::string localPathBytes(const QUrl& url) {
#ifdef _WIN32
    // Windows names files in UTF-16: the name as the list keeps it.
    return fromDisplay(url.toLocalFile());
#else
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host(QUrl::FullyEncoded);
    if (!host.isEmpty()) {
        if (!bytes.startsWith('/')) bytes.prepend('/');
        bytes.prepend("//" + host.toLatin1());
    }
    return bytes.toStdString();
#endif
}

// The text after the last `separator`; empty when there is none. UTF-8 never
// uses the bytes of a separator or "." inside a multi-byte character.
std::string afterLast(const std::string& text, char separator) {
    const std::size_t at = text.rfind(separator);
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

}  // namespace

TDropFile::TDropFile(QObject* owner) : QObject(owner) {
    FTargetWnd = nullptr;
    FEnableDrop = true;
    HookTarget();
    setEnableDrop(FEnableDrop);
}

TDropFile::~TDropFile() { UnhookTarget(); }

void TDropFile::setEnableDrop(bool value) {
    FEnableDrop = value;
    if (FTargetWnd) FTargetWnd->setAcceptDrops(value);
    if (FFilteredWidget && FFilteredWidget != FTargetWnd) FFilteredWidget->setAcceptDrops(value);
}

void TDropFile::setDropTarget(QWidget* value) {
    FDropTarget = value;
    UnhookTarget();
    HookTarget();
    setEnableDrop(FEnableDrop);
}

void TDropFile::HookTarget() {
    if (!FDropTarget) FDropTarget = qobject_cast<QWidget*>(parent());
    if (!FDropTarget) return;
    FTargetWnd = FDropTarget;
    // Scroll areas (item views, text views) get their drag and drop events on
    // the viewport, not on the widget itself.
    auto* area = qobject_cast<QAbstractScrollArea*>(FTargetWnd.data());
    FFilteredWidget =
        area != nullptr && area->viewport() != nullptr ? area->viewport() : FTargetWnd.data();
    FFilteredWidget->installEventFilter(this);
}

void TDropFile::UnhookTarget() {
    if (FFilteredWidget) {
        FFilteredWidget->removeEventFilter(this);
        FFilteredWidget->setAcceptDrops(false);
    }
    if (FTargetWnd) FTargetWnd->setAcceptDrops(false);
    FFilteredWidget = nullptr;
    FTargetWnd = nullptr;
}

bool TDropFile::acceptsDrag(const QDropEvent& event) const {
    // A move would let the file manager delete the file it thinks we took, so
    // files are only ever taken as a copy or a link.
    return FEnableDrop && (event.possibleActions() & (Qt::CopyAction | Qt::LinkAction)) &&
           hasLocalFile(event.mimeData());
}

bool TDropFile::eventFilter(QObject* watched, QEvent* event) {
    if (m_forwarding || watched != FFilteredWidget) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    // Drags that are not ours are left to the target alone.
    if (!acceptsDrag(*drop)) return false;

    const QPointer<TDropFile> self(this);
    const QPointer<QObject> target(watched);
    if (type == QEvent::Drop) {
        if (QWidget* window = FTargetWnd ? FTargetWnd->window() : nullptr) {
            window->raise();
            window->activateWindow();
        }
        HandleDrop(*drop->mimeData());
        // The handler may have deleted this component or the target.
        if (!self || !target) return true;
    }

    // The target still sees the event, with its own filters, but it has no
    // say in whether files are taken: an item view whose model takes no URLs
    // would refuse every file drop.
    m_forwarding = true;
    QCoreApplication::sendEvent(watched, event);
    if (!self) return true;
    m_forwarding = false;
    drop->setDropAction((drop->possibleActions() & Qt::CopyAction) ? Qt::CopyAction
                                                                   : Qt::LinkAction);
    drop->accept();
    return true;
}

void TDropFile::HandleDrop(const QMimeData& mime) {
    std::vector<std::string> paths;
    for (const QUrl& url : mime.urls()) {
        if (!url.isLocalFile()) continue;
        paths.push_back(localPathBytes(url));
    }
    DropFiles(paths);
}

void TDropFile::DropFiles(const std::vector<std::string>& paths) {
    const QPointer<TDropFile> self(this);
    for (const std::string& fileWithPath : paths) {
        const std::string fileName = afterLast(fileWithPath, kPathSeparator);
        const std::string extension = afterLast(fileName, '.');
        // A copy, so a handler that replaces itself or deletes us stays safe.
        const DropFileEvent handler = FOnDropFile;
        if (handler) handler(this, fileWithPath, fileName, extension);
        if (!self) return;
    }
}

}  // namespace carrowick
