// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/dbussleepinhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantMap>
#include <limits>
#include <utility>

#include "platform/posix/dbusanswer.h"

namespace carrowick {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal's flags: 4 suspend, 8 idle.
constexpr unsigned kSuspendAndIdle = 4 | 8;
// libdbus's "no timeout of its own" (DBUS_TIMEOUT_INFINITE): an answer that
// comes after our own time is up still reaches us, so that what it grants can
// be let go rather than held until the program ends.
constexpr int kNoTimeout = std::numeric_limits<int>::max();

QDBusMessage logindCall(const std::string& why, const QString& what, const QString& mode) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Carrowick") << QString::fromStdString(why) << mode;
    call.setInteractiveAuthorizationAllowed(false);
    return call;
}

QDBusMessage portalCall(const std::string& why, const QString& token) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    const QVariantMap options{{QStringLiteral("reason"), QString::fromStdString(why)},
                              {QStringLiteral("handle_token"), token}};
    call << QString() << kSuspendAndIdle << options;
    call.setInteractiveAuthorizationAllowed(false);
    return call;
}

// The last part of the portal's handle for our request: unique and not
// guessable, as the portal asks of it, and a valid element of an object path.
QString newToken() {
    return QStringLiteral("carrowick_%1")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// The handle a portal of version 0.9 or later gives a request made with
// `token` on `bus`: /org/freedesktop/portal/desktop/request/SENDER/TOKEN,
// where SENDER is our unique name on the bus without its ':' and with each '.'
// made a '_' (org.freedesktop.portal.Request). An older portal gives a handle
// of its own, which its answer names.
QString expectedHandle(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
           token;
}

// Ends the portal's hold of `handle` by closing its request. Sent, not
// awaited: a portal that never answers holds nothing up. Should it never
// arrive, the portal ends the holds of a program that leaves the bus.
void closeRequest(const QString& handle) {
    if (handle.isEmpty()) return;
    QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
        kPortal, handle, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Close")));
}

// As errorOf(), for calls that have no timeout of their own: a "no reply"
// then comes from the bus, when the service left it without answering.
std::string answerError(const QDBusMessage& reply, const std::string& service) {
    if (reply.type() == QDBusMessage::ErrorMessage &&
        QDBusError(reply).type() == QDBusError::NoReply)
        return service + " gave no answer";
    return errorOf(reply, service);
}

// "5 seconds", "1 second", "50 milliseconds".
std::string durationText(int ms) {
    if (ms % 1000 != 0) return std::to_string(ms) + " milliseconds";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace

// One hold asked for: what each service has answered, and who is still to
// hear the outcome. The calls' watchers share it, so that an answer that
// comes after the release still finds it and lets go of what it grants.
struct DBusSleepInhibitor::Asking {
    Told told;               // empty once told
    bool tooLate = false;    // the time is up or the hold released: answers grant nothing
    bool logindDue = false;  // asked, and not answered in time yet
    bool portalDue = false;
    std::string logindProblem;
    std::string portalProblem;
    int lock = -1;
    // logind's delay of a shutdown, so that the run's last lines are written
    // before the machine goes down: held beside the rest, never told.
    int delayLock = -1;
    bool released = false;
    QString portalHandle;  // the portal's handle of its hold, once it answered
    QString expected;      // the handle its request will have, by our token

    Asking() = default;
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
    ~Asking() { letGo(); }

    bool holds() const { return lock >= 0 || !portalHandle.isEmpty(); }

    void letGo() {
        if (lock >= 0) ::close(lock);
        lock = -1;
        if (delayLock >= 0) ::close(delayLock);
        delayLock = -1;
        closeRequest(portalHandle);
        portalHandle.clear();
    }

    void tell(const Result<>& held) {
        const Told hearer = std::move(told);
        told = nullptr;
        if (hearer) hearer(held);
    }

    // Tells the outcome once it is known: something holds, or neither will.
    void settle() {
        if (!told) return;
        if (holds()) {
            tell(Result<>());
        } else if (!logindDue && !portalDue) {
            tell(Failure(logindProblem + "; " + portalProblem));
        }
    }

    // No answer counts from now on; those still due are `unanswered`.
    void stopWaiting(const std::string& unanswered) {
        tooLate = true;
        if (logindDue) logindProblem = "systemd-logind " + unanswered;
        // A portal whose answer is only slow may hold our request already:
        // closing it by the handle it will have ends that hold now.
        if (portalDue) {
            portalProblem = "the desktop portal " + unanswered;
            closeRequest(expected);
        }
        logindDue = portalDue = false;
        settle();
    }

    void takeLock(const QDBusMessage& reply) {
        // Too late, the lock closes with the reply, which nothing keeps.
        if (tooLate) return;
        logindDue = false;
        logindProblem = answerError(reply, "systemd-logind");
        if (logindProblem.empty()) {
            const QVariantList args = reply.arguments();
            const auto sent = args.isEmpty() ? QDBusUnixFileDescriptor()
                                             : args.front().value<QDBusUnixFileDescriptor>();
            // Ours to keep: the one in the reply closes with it.
            if (!sent.isValid() || (lock = fcntl(sent.fileDescriptor(), F_DUPFD_CLOEXEC, 0)) < 0)
                logindProblem = "systemd-logind gave no inhibitor lock";
        }
        settle();
    }

    void takeDelayLock(const QDBusMessage& reply) {
        // After the release the lock closes with the reply, which nothing keeps.
        if (released || delayLock >= 0 || reply.type() != QDBusMessage::ReplyMessage) return;
        const QVariantList args = reply.arguments();
        const auto sent = args.isEmpty() ? QDBusUnixFileDescriptor()
                                         : args.front().value<QDBusUnixFileDescriptor>();
        if (sent.isValid()) delayLock = fcntl(sent.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    }

    void takeHandle(const QDBusMessage& reply) {
        const QVariantList args = reply.arguments();
        const QString handle = reply.type() == QDBusMessage::ReplyMessage && !args.isEmpty()
                                   ? args.front().value<QDBusObjectPath>().path()
                                   : QString();
        if (tooLate) {
            // Closed also when it is the handle closed before: that Close may
            // have come before the portal had made the request.
            closeRequest(handle);
            return;
        }
        portalDue = false;
        portalProblem = answerError(reply, "the desktop portal");
        if (portalProblem.empty() && handle.isEmpty())
            portalProblem = "the desktop portal gave no handle";
        if (portalProblem.empty()) portalHandle = handle;
        settle();
    }
};

DBusSleepInhibitor::DBusSleepInhibitor() : DBusSleepInhibitor(kDBusAnswerMs) {}

DBusSleepInhibitor::DBusSleepInhibitor(int answerMs)
    : m_answerMs(answerMs), m_calls(std::make_unique<QObject>()) {}

DBusSleepInhibitor::~DBusSleepInhibitor() {
    // Whoever was to hear the outcome may be gone by now.
    if (m_asking) m_asking->told = nullptr;
    release();
}

void DBusSleepInhibitor::watch(const QDBusPendingCall& call,
                               std::function<void(const QDBusMessage&)> take) {
    auto* watcher = new QDBusPendingCallWatcher(call, m_calls.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_calls.get(),
                     [watcher, take = std::move(take)] {
                         take(watcher->reply());
                         // The reply, and a lock it carries, go with the watcher.
                         watcher->deleteLater();
                     });
}

void DBusSleepInhibitor::hold(const std::string& why, Told told) {
    release();
    auto asking = std::make_shared<Asking>();
    asking->told = std::move(told);
    m_asking = asking;
    // Both are asked at once, and neither is waited for: Encode returns to the
    // event loop at once, and the run starts, whatever the services do.
    QDBusConnection system = QDBusConnection::systemBus();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (system.isConnected()) {
        asking->logindDue = true;
        watch(
            system.asyncCall(logindCall(why, QStringLiteral("sleep:idle"), QStringLiteral("block")),
                             kNoTimeout),
            [asking](const QDBusMessage& reply) { asking->takeLock(reply); });
        watch(system.asyncCall(logindCall(why, QStringLiteral("shutdown"), QStringLiteral("delay")),
                               kNoTimeout),
              [asking](const QDBusMessage& reply) { asking->takeDelayLock(reply); });
    } else {
        asking->logindProblem = noSystemBus(system);
    }
    if (session.isConnected()) {
        const QString token = newToken();
        asking->expected = expectedHandle(session, token);
        asking->portalDue = true;
        watch(session.asyncCall(portalCall(why, token), kNoTimeout),
              [asking](const QDBusMessage& reply) { asking->takeHandle(reply); });
    } else {
        asking->portalProblem = "the desktop portal has no session bus";
    }
    if (asking->logindDue || asking->portalDue) {
        const std::string unanswered = "gave no answer within " + durationText(m_answerMs);
        QTimer::singleShot(m_answerMs, m_calls.get(),
                           [weak = std::weak_ptr<Asking>(asking), unanswered] {
                               const std::shared_ptr<Asking> still = weak.lock();
                               if (still && !still->tooLate) still->stopWaiting(unanswered);
                           });
    }
    // With no bus at all the outcome is known now.
    asking->settle();
}

void DBusSleepInhibitor::release() {
    const std::shared_ptr<Asking> asking = std::move(m_asking);
    m_asking.reset();
    if (!asking) return;
    if (!asking->tooLate) asking->stopWaiting("had not answered by the end of the run");
    asking->released = true;
    asking->told = nullptr;
    asking->letGo();
}

}  // namespace carrowick
