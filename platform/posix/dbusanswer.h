// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <string>

namespace carrowick {

// How long a call to logind or the desktop portal may take before it counts as unanswered.
constexpr int kDBusAnswerMs = 5000;

// Why a reply from `service` ("systemd-logind") is no answer, in words for the
// user; empty for a proper reply.
std::string errorOf(const QDBusMessage& reply, const std::string& service);
// Why the system bus cannot be used.
std::string noSystemBus(const QDBusConnection& bus);

}  // namespace carrowick
