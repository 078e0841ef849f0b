// SPDX-License-Identifier: GPL-3.0-or-later
// A core file reaching a layer above by a relative include: the include
// check must refuse it (the file is never compiled).
#include "../app/mainservices.h"
#include "encoding/batchrun.h"
