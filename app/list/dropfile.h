// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QDropEvent;
class QMimeData;

namespace carrowick {

// A non-visual component that lets a widget accept files dragged from a file
// manager and reports each dropped file through OnDropFile. It hooks its
// target with an event filter; an item view is hooked on its viewport, where
// Qt delivers drag and drop events.
class TDropFile final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool EnableDrop READ enableDrop WRITE setEnableDrop)
    Q_PROPERTY(QWidget* DropTarget READ dropTarget WRITE setDropTarget)

public:
    // Called once per dropped file, in the order the drop lists them. Paths are
    // the bytes the system uses. The handler runs inside Qt's event delivery,
    // so it must not let an exception out (the window runs it guarded).
    using DropFileEvent =
        std::function<void(QObject* sender, const std::string& fileWithPath,
                           const std::string& fileName, const std::string& extension)>;

    // With no DropTarget set, the owner is hooked when it is a widget.
    explicit TDropFile(QObject* owner);
    ~TDropFile() override;
    Q_DISABLE_COPY_MOVE(TDropFile)

    bool enableDrop() const { return FEnableDrop; }
    void setEnableDrop(bool value);

    // The widget that receives drops; reads back the owner when none was set.
    QWidget* dropTarget() const { return FDropTarget; }
    void setDropTarget(QWidget* value);

    const DropFileEvent& onDropFile() const { return FOnDropFile; }
    void setOnDropFile(DropFileEvent handler) { FOnDropFile = std::move(handler); }

    // Reports each of `paths` through OnDropFile as a drop of those files
    // would, in their order; also when dropping is disabled.
    void DropFiles(const std::vector<std::string>& paths);

    // The widget whose events are filtered (the target, or its viewport), null
    // when nothing is hooked.
    QWidget* hookedWidget() const { return FFilteredWidget; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HookTarget();
    void UnhookTarget();
    void HandleDrop(const QMimeData& mime);
    bool acceptsDrag(const QDropEvent& event) const;

    bool FEnableDrop = true;
    QPointer<QWidget> FDropTarget;
    // The hooked widget; null when nothing is hooked or it was destroyed.
    QPointer<QWidget> FTargetWnd;
    // Where the event filter sits: FTargetWnd, or its viewport for an item view.
    QPointer<QWidget> FFilteredWidget;
    DropFileEvent FOnDropFile;
    // Set while the filter hands an event on to the target, so it passes through.
    bool m_forwarding = false;
};

}  // namespace carrowick
