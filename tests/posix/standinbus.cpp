// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/posix/standinbus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QStandardPaths>
#include <csignal>

namespace carrowick::standin {

namespace {

const QString kConnection = QStringLiteral("standin");
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// Looks up the connection by the name start gave it. Before start, and after ~Bus has disconnected
// it, this yields an unconnected one.
QDBusConnection standInBus() { return QDBusConnection(kConnection); }

}  // namespace

Login1::~Login1() {
    // The read ends belong to this object; the copies that inhibits and delays hand out carry just
    // the number, which is of no use afterwards.
    for (const InhibitCall& call : m_inhibits) ::close(call.readEnd);
    for (const InhibitCall& call : m_delays) ::close(call.readEnd);
}

void Login1::prepareForShutdown(bool starting) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForShutdown"));
    signal << starting;
    standInBus().send(signal);
}

void Login1::refuseWith(const QString& message) {
    QMutexLocker lock(&m_mutex);
    // Holds for PowerOff and Inhibit alike until it is replaced; an empty message lets calls
    // through again.
    m_refusal = message;
}

void Login1::onPowerOff(std::function<void()> hook) {
    QMutexLocker lock(&m_mutex);
    m_onPowerOff = std::move(hook);
}

void Login1::holdInhibitAnswers(bool on) {
    QMutexLocker lock(&m_mutex);
    // Switching this off does not answer the calls already held; answerHeldInhibits does.
    m_holdInhibits = on;
}

void Login1::answerHeldInhibits() {
    QMutexLocker lock(&m_mutex);
    for (const auto& [call, sent] : m_heldInhibits)
        standInBus().send(call.createReply(QVariant::fromValue(sent)));
    // Drops the write ends kept with the held answers, so from here on it is the client that keeps
    // each lock open.
    m_heldInhibits.clear();
}

std::vector<Login1::PowerOffCall> Login1::powerOffs() const {
    QMutexLocker lock(&m_mutex);
    return m_powerOffs;
}

std::vector<Login1::InhibitCall> Login1::inhibits() const {
    QMutexLocker lock(&m_mutex);
    return m_inhibits;
}

std::vector<Login1::InhibitCall> Login1::delays() const {
    QMutexLocker lock(&m_mutex);
    return m_delays;
}

bool Login1::lockOpen(std::size_t index, bool delay) const {
    QMutexLocker lock(&m_mutex);
    const std::vector<InhibitCall>& calls = delay ? m_delays : m_inhibits;
    if (index >= calls.size()) return false;
    // With no wait, poll gives 0 while a write end is open, and 1 for the hang-up once the last
    // has closed. The hang-up is reported without being asked for.
    pollfd p{calls[index].readEnd, POLLIN, 0};
    // Nothing is ever written: the read end only hears the last write end close.
    return ::poll(&p, 1, 0) == 0;
}

void Login1::PowerOff(bool interactive) {
    std::function<void()> hook;
    QString refusal;
    {
        QMutexLocker lock(&m_mutex);
        // Recorded before the refusal is looked at, so refused calls count too.
        m_powerOffs.push_back({interactive, message().isInteractiveAuthorizationAllowed()});
        hook = m_onPowerOff;
        refusal = m_refusal;
    }
    // Runs before the reply goes out and without the mutex, so the hook may use this object's
    // other methods, which take it themselves.
    if (hook) hook();
    // The error takes the place of the empty reply that Qt would send on return.
    if (!refusal.isEmpty()) sendErrorReply(QDBusError::AccessDenied, refusal);
}

QDBusUnixFileDescriptor Login1::Inhibit(const QString& what, const QString& who, const QString& why,
                                        const QString& mode) {
    QMutexLocker lock(&m_mutex);
    // Unlike in PowerOff, a refused call is not recorded.
    if (!m_refusal.isEmpty()) {
        sendErrorReply(QDBusError::AccessDenied, m_refusal);
        return {};
    }
    int ends[2];
    // Close-on-exec keeps child processes from inheriting a write end, which would make a released
    // lock look open.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        return {};
    }
    (mode == QStringLiteral("delay") ? m_delays : m_inhibits)
        .push_back({what, who, why, mode, ends[0]});
    // The descriptor sent is a copy; the stand-in keeps none of the write end.
    QDBusUnixFileDescriptor sent(ends[1]);
    ::close(ends[1]);
    if (m_holdInhibits) {
        // Tells Qt not to answer on return. The call is already in the list, so a test can see it
        // while its answer is held.
        setDelayedReply(true);
        m_heldInhibits.emplace_back(message(), sent);
        return {};
    }
    return sent;
}

void PortalRequest::Close() {
    // This is the portal's mutex, lent by Portal::Inhibit, as Portal::closed reads the flag from
    // the test's thread.
    QMutexLocker lock(mutex);
    closed = true;
}

std::vector<Portal::InhibitCall> Portal::inhibits() const {
    QMutexLocker lock(&m_mutex);
    return m_inhibits;
}

bool Portal::closed(std::size_t index) const {
    QMutexLocker lock(&m_mutex);
    // The index is the same as in inhibits(), since both lists grow together. One past the end
    // counts as not closed.
    return index < m_requests.size() && m_requests[index]->closed;
}

void Portal::onInhibit(std::function<void()> hook) {
    QMutexLocker lock(&m_mutex);
    m_onInhibit = std::move(hook);
}

void Portal::holdInhibitAnswers(bool on, bool requestFirst) {
    QMutexLocker lock(&m_mutex);
    m_holdInhibits = on;
    // Matters only while answers are held: the request object is then on the bus before the client
    // is told its path.
    m_requestFirst = requestFirst;
}

void Portal::answerHeldInhibits() {
    QMutexLocker lock(&m_mutex);
    for (const Held& held : m_heldInhibits) {
        // The object goes up before the answer, so a client can call Close as soon as it has the
        // path.
        if (!held.exported)
            standInBus().registerObject(held.handle, held.request, QDBusConnection::ExportAllSlots);
        standInBus().send(held.call.createReply(QVariant::fromValue(QDBusObjectPath(held.handle))));
    }
    m_heldInhibits.clear();
}

QDBusObjectPath Portal::Inhibit(const QString& /*window*/, uint flags, const QVariantMap& options) {
    std::function<void()> hook;
    {
        QMutexLocker lock(&m_mutex);
        hook = m_onInhibit;
    }
    // Comes before the call is recorded, so the hook does not yet find it in inhibits().
    if (hook) hook();
    QMutexLocker lock(&m_mutex);
    const QString token = options.value(QStringLiteral("handle_token")).toString();
    // The path is built from the sender and its token: ":1.42" with token "abc" gives
    // ".../request/1_42/abc". Without a token the number of earlier requests makes it unique,
    // starting at t0.
    QString sender = message().service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString handle =
        token.isEmpty()
            ? QStringLiteral("/org/freedesktop/portal/desktop/request/1/t%1").arg(m_requests.size())
            : QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // A child of the portal, deleted with it and not on Close, so closed() can still be asked
    // later.
    auto* request = new PortalRequest(this);
    request->mutex = &m_mutex;
    m_requests.push_back(request);
    m_inhibits.push_back({flags, options.value(QStringLiteral("reason")).toString(), handle});
    const bool exportNow = !m_holdInhibits || m_requestFirst;
    if (exportNow) standInBus().registerObject(handle, request, QDBusConnection::ExportAllSlots);
    if (m_holdInhibits) {
        setDelayedReply(true);
        m_heldInhibits.push_back({message(), handle, request, exportNow});
        return {};
    }
    return QDBusObjectPath(handle);
}

Bus::Bus() : m_login1(new Login1), m_portal(new Portal) {
    // Objects must be without a parent to change threads; from here on their slots run on
    // m_thread.
    m_login1->moveToThread(&m_thread);
    m_portal->moveToThread(&m_thread);
    m_thread.start();
}

Bus::~Bus() {
    QDBusConnection::disconnectFromBus(kConnection);
    // The stand-ins go on their own thread, then the thread.
    QMetaObject::invokeMethod(
        m_login1, [this] { delete m_login1; }, Qt::BlockingQueuedConnection);
    // Needs the thread's event loop still running, so quit comes after. It also waits, and would
    // hang if called from m_thread itself.
    QMetaObject::invokeMethod(
        m_portal, [this] { delete m_portal; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

// Returns the reason for a failure, or an empty string once all is up.
QString Bus::start() {
    if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("dbus-daemon is missing (scripts/install-deps.sh installs it)");
    // Anyone may own any name and call anything: the test is the only client.
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) return config.errorString();
    config.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
        "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>system</type><listen>unix:path=" +
        QFile::encodeName(m_dir.filePath(QStringLiteral("system_bus_socket"))) +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
        "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
        "</policy></busconfig>\n");
    // Writes out what is buffered; the daemon reads the file as it starts.
    config.close();
    // The bus ends with the test, also when the test is killed (a timeout).
    m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Without forking the daemon stays our direct child, so terminate and the death signal reach
    // it. It prints its address on standard output.
    m_daemon.start(daemon, {QStringLiteral("--nofork"), "--config-file=" + config.fileName(),
                            QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) return m_daemon.errorString();
    // Waits for a whole line, as the output may come in pieces. Ends when the daemon exits or is
    // silent for ten seconds; the address is then incomplete or empty.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    const QByteArray address = m_daemon.readLine().trimmed();
    // Compares the beginning only, as the daemon adds more after the socket path.
    if (!address.startsWith("unix:path=" + QFile::encodeName(m_dir.path())))
        return "the bus did not start: " + QString::fromLocal8Bit(address) +
               QString::fromLocal8Bit(m_daemon.readAllStandardError());
    m_address = QString::fromLocal8Bit(address);
    // Qt opens its shared bus connections on first use, so start must run before the tested code
    // asks for one.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (!QDBusConnection::connectToBus(m_address, kConnection).isConnected())
        return QStringLiteral("the stand-ins cannot reach the bus");
    if (!standInBus().registerObject(QStringLiteral("/org/freedesktop/login1"), m_login1,
                                     QDBusConnection::ExportAllSlots) ||
        !standInBus().registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal,
                                     QDBusConnection::ExportAllSlots))
        return QStringLiteral("the stand-ins cannot be put on the bus");
    return {};
}

namespace {

bool put(const QString& name, bool on, bool& isOn) {
    // Asking for the state it already has succeeds without a word to the bus.
    if (on == isOn) return true;
    isOn = on;
    return on ? standInBus().registerService(name) : standInBus().unregisterService(name);
}

}  // namespace

// Just the name comes and goes; the object stays registered and keeps its recorded calls.
bool Bus::putLogin1(bool on) { return put(kLogin1, on, m_login1On); }

bool Bus::putPortal(bool on) { return put(kPortal, on, m_portalOn); }

}  // namespace carrowick::standin
