// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A message bus of the test's own that stands in for both the system bus and
// the session bus, with stand-ins for systemd-logind's manager and the desktop
// portal's inhibit on it. The stand-ins answer from a thread of their own, so
// that a caller that blocks on its call on the main thread gets its answer.
// Start it before the process's first use of either bus: the real ones are
// never reached.
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace carrowick::standin {

// What logind's manager was asked: each PowerOff and Inhibit. Thread-safe.
class Login1 final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~Login1() override;

    struct PowerOffCall {
        bool interactive;
        bool authorizationAllowed;
    };
    struct InhibitCall {
        QString what, who, why, mode;
        int readEnd;  // the other end of the lock handed out: it hangs up once the lock is closed
    };

    // When set, PowerOff and Inhibit answer with this access error instead.
    void refuseWith(const QString& message);
    // Runs on the stand-in's thread at each PowerOff, before its answer.
    void onPowerOff(std::function<void()> hook);
    // While on, each Inhibit is answered only by answerHeldInhibits(), as a
    // slow service would answer.
    void holdInhibitAnswers(bool on);
    void answerHeldInhibits();

    std::vector<PowerOffCall> powerOffs() const;
    // The Inhibit calls that block, and apart from them those that only delay.
    std::vector<InhibitCall> inhibits() const;
    std::vector<InhibitCall> delays() const;
    // Whether lock `index` (in the order of the Inhibit calls that block, or
    // with `delay` of those that delay) is still open somewhere.
    bool lockOpen(std::size_t index, bool delay = false) const;
    // Sends PrepareForShutdown(`starting`) on the bus, as logind does before
    // the machine goes down.
    void prepareForShutdown(bool starting);

public slots:
    void PowerOff(bool interactive);
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    mutable QMutex m_mutex;
    QString m_refusal;
    std::function<void()> m_onPowerOff;
    std::vector<PowerOffCall> m_powerOffs;
    std::vector<InhibitCall> m_inhibits;
    std::vector<InhibitCall> m_delays;
    bool m_holdInhibits = false;
    std::vector<std::pair<QDBusMessage, QDBusUnixFileDescriptor>> m_heldInhibits;
};

// One hold of the portal, closed by its Request's Close.
class PortalRequest final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit PortalRequest(QObject* parent) : QObject(parent) {}
    bool closed = false;  // guarded by the portal's mutex
    QMutex* mutex = nullptr;

public slots:
    void Close();
};

// What the desktop portal's Inhibit was asked. Thread-safe. A request made
// with a handle_token gets the handle a portal of version 0.9 or later gives
// it, from the caller's unique name and the token.
class Portal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    struct InhibitCall {
        uint flags;
        QString reason;
        QString handle;
    };
    std::vector<InhibitCall> inhibits() const;
    // Whether hold `index` was released by closing its request.
    bool closed(std::size_t index) const;
    // Runs on the stand-in's thread at each Inhibit, before its answer.
    void onInhibit(std::function<void()> hook);
    // While on, each Inhibit is answered only by answerHeldInhibits(), as a
    // slow portal would answer. With `requestFirst` its request is on the bus
    // at once and only the answer is late; otherwise the request comes with
    // the answer, as from a portal that is still starting.
    void holdInhibitAnswers(bool on, bool requestFirst);
    void answerHeldInhibits();

public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options);

private:
    struct Held {
        QDBusMessage call;
        QString handle;
        PortalRequest* request;
        bool exported;
    };

    mutable QMutex m_mutex;
    std::vector<InhibitCall> m_inhibits;
    std::vector<PortalRequest*> m_requests;
    std::function<void()> m_onInhibit;
    bool m_holdInhibits = false;
    bool m_requestFirst = false;
    std::vector<Held> m_heldInhibits;
};

// The bus and its stand-ins. Neither stand-in is on the bus until it is put there.
class Bus final {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Starts the bus and makes it the system and the session bus of this
    // process; empty when it worked, otherwise why not.
    QString start();
    QString address() const { return m_address; }

    // Puts the stand-in on the bus under its well-known name, or takes it off.
    bool putLogin1(bool on);
    bool putPortal(bool on);

    Login1& login1() { return *m_login1; }
    Portal& portal() { return *m_portal; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    Login1* m_login1;
    Portal* m_portal;
    bool m_login1On = false;
    bool m_portalOn = false;
};

}  // namespace carrowick::standin
