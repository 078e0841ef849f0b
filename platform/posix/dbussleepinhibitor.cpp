// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/dbussleepinhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <optional>

#include "platform/posix/dbusanswer.h"

namespace carrowick {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal's flags: 4 suspend, 8 idle.
constexpr unsigned kSuspendAndIdle = 4 | 8;

QDBusMessage logindCall(const std::string& why) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Carrowick")
         << QString::fromStdString(why) << QStringLiteral("block");
    call.setInteractiveAuthorizationAllowed(false);
    return call;
}

QDBusMessage portalCall(const std::string& why) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    const QVariantMap options{{QStringLiteral("reason"), QString::fromStdString(why)}};
    call << QString() << kSuspendAndIdle << options;
    call.setInteractiveAuthorizationAllowed(false);
    return call;
}

}  // namespace

DBusSleepInhibitor::~DBusSleepInhibitor() { release(); }

std::string DBusSleepInhibitor::hold(const std::string& why) {
    release();
    // Both are asked before either answer is awaited: a service that is slow
    // to answer holds the window up for one wait, not for one per service.
    QDBusConnection system = QDBusConnection::systemBus();
    QDBusConnection session = QDBusConnection::sessionBus();
    std::optional<QDBusPendingCall> logind;
    std::optional<QDBusPendingCall> portal;
    if (system.isConnected()) logind.emplace(system.asyncCall(logindCall(why), kDBusAnswerMs));
    if (session.isConnected()) portal.emplace(session.asyncCall(portalCall(why), kDBusAnswerMs));
    const std::string logindProblem = logind ? takeLock(*logind) : noSystemBus(system);
    const std::string portalProblem =
        portal ? takeHandle(*portal) : "the desktop portal has no session bus";
    if (logindProblem.empty() || portalProblem.empty()) return {};
    return logindProblem + "; " + portalProblem;
}

std::string DBusSleepInhibitor::takeLock(QDBusPendingCall& call) {
    call.waitForFinished();
    const QDBusMessage reply = call.reply();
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

std::string DBusSleepInhibitor::takeHandle(QDBusPendingCall& call) {
    call.waitForFinished();
    const QDBusMessage reply = call.reply();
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
