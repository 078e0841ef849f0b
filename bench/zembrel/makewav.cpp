// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the test signal as a 16-bit WAV file: makewav path channels rate seconds.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/audiofiles.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: zembrel_makewav path channels rate seconds\n");
        return 2;
    }
    try {
        carrowick::testsupport::writeWav(argv[1], std::atoi(argv[2]), std::atoi(argv[3]),
                                         std::atof(argv[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zembrel_makewav: %s\n", e.what());
        return 1;
    }
    return 0;
}
