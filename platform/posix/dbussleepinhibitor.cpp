// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/dbussleepinhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include "platform/posix/dbusanswer.h"

namespace carrowick {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal's flags: 4 suspend, 8 idle.
constexpr unsigned kSuspendAndIdle = 4 | 8;

}  // namespace

DBusSleepInhibitor::~DBusSleepInhibitor() { release(); }

std::string DBusSleepInhibitor::hold(const std::string& why) {
    release();
    const std::string logind = holdLogind(why);
    const std::string portal = holdPortal(why);
    if (logind.empty() || portal.empty()) return {};
    return logind + "; " + portal;
}

std::string DBusSleepInhibitor::holdLogind(const std::string& why) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return noSystemBus(bus);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Carrowick")
         << QString::fromStdString(why) << QStringLiteral("block");
    call.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDBusAnswerMs);
    const std::string problem = errorOf(reply, "systemd-logind");
    if (!problem.empty()) return problem;
    const QVariantList args = reply.arguments();
    const auto lock =
        args.isEmpty() ? QDBusUnixFileDescriptor() : args.front().value<QDBusUnixFileDescriptor>();
    // Ours to keep: the one in the reply closes with it.
    if (!lock.isValid() || (m_lock = fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0)) < 0)
        return "systemd-logind gave no inhibitor lock";
    return {};
}

std::string DBusSleepInhibitor::holdPortal(const std::string& why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "the desktop portal has no session bus";
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    const QVariantMap options{{QStringLiteral("reason"), QString::fromStdString(why)}};
    call << QString() << kSuspendAndIdle << options;
    call.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDBusAnswerMs);
    const std::string problem = errorOf(reply, "the desktop portal");
    if (!problem.empty()) return problem;
    const QVariantList args = reply.arguments();
    const QString handle =
        args.isEmpty() ? QString() : args.front().value<QDBusObjectPath>().path();
    if (handle.isEmpty()) return "the desktop portal gave no handle";
    m_portalRequest = handle;
    return {};
}

void DBusSleepInhibitor::release() {
    if (m_lock >= 0) {
        ::close(m_lock);
        m_lock = -1;
    }
    if (!m_portalRequest.isEmpty()) {
        // The portal ends the hold when its request is closed, or when we leave the bus.
        QDBusMessage close = QDBusMessage::createMethodCall(
            kPortal, m_portalRequest, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Close"));
        QDBusConnection::sessionBus().call(close, QDBus::Block, kDBusAnswerMs);
        m_portalRequest.clear();
    }
}

}  // namespace carrowick
