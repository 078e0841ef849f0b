// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/dbusanswer.h"

#include <QDBusError>

namespace carrowick {

namespace {

// The bus's own sentences end in a full stop; ours add one after the reason.
std::string withoutFullStop(QString text) {
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text.toStdString();
}

}  // namespace

std::string errorOf(const QDBusMessage& reply, const std::string& service) {
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    if (reply.type() != QDBusMessage::ErrorMessage) return service + " gave no answer";
    const QDBusError error(reply);
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout)
        return service + " gave no answer within " + std::to_string(kDBusAnswerMs / 1000) +
               " seconds";
    if (error.type() == QDBusError::ServiceUnknown) return service + " is not running";
    const std::string text = withoutFullStop(reply.errorMessage());
    return text.empty() ? reply.errorName().toStdString() : text;
}

std::string noSystemBus(const QDBusConnection& bus) {
    const std::string why = withoutFullStop(bus.lastError().message());
    return "no system bus answers" + (why.empty() ? std::string() : " (" + why + ")");
}

}  // namespace carrowick
