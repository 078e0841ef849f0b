// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/encoderoptions.h"

namespace carrowick {

void applyPairRule(EncoderOptions& options, PairBox clicked) {
    switch (clicked) {
        case PairBox::Normal:
            options.ccitt = false;
            break;
        case PairBox::CCITT:
            options.normal = false;
            break;
        case PairBox::Musician:
            options.at = false;
            break;
        case PairBox::AT:
            options.musician = false;
            break;
    }
}

}  // namespace carrowick
