// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace carrowick {

// A notice on the desktop for a user who is looking at another window, such as
// the end of a long run. Where the desktop offers none, nothing happens.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

// No notice: the Windows window, which has no notification service of its own.
class NoNotifier final : public DesktopNotifier {
public:
    void notify(const QString&, const QString&) override {}
};

// The freedesktop.org notification service on the session bus. Sent without
// waiting for an answer, so a bus without the service costs nothing.
class DBusNotifier final : public DesktopNotifier {
public:
    void notify(const QString& summary, const QString& body) override;
};

}  // namespace carrowick
