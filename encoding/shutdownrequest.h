#pragma once

namespace carrowick {

// The power-off request the batch run makes after the last file; each platform
// has its own. The real one is made only by the program's main; everything
// else, tests above all, gets a recorder.
class ShutdownRequest {
public:
    virtual ~ShutdownRequest() = default;

    // Asks the system to power off, without asking the user; the result is not examined.
    virtual void request() = 0;
};

}  // namespace carrowick
