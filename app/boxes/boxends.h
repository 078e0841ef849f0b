// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace carrowick {

enum class MessageKind { Information, Warning };

// How the countdown before the power-off ended: "Power off now" or the time
// up, Cancel (also Esc or closing the box), or dismissed (the program is ending).
enum class CountdownEnd { PowerOff, Cancel, Dismissed };

// How the wait before the power-off for another copy's run ended: no other run
// is going any more, Cancel (also Esc or closing the box), or dismissed (the
// program is ending).
enum class WaitEnd { OthersEnded, Cancel, Dismissed };

// How a question ended: Yes, No (also Esc or closing the box), or dismissed
// (the program is ending, and nobody answered it).
enum class Answer { Yes, No, Dismissed };

}  // namespace carrowick
