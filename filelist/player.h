#pragma once

#include <string>

namespace carrowick {

// The preview player: one file open at a time. Failures throw carrowick::Error
// with a text that says what could not be opened and why.
class Player {
public:
    virtual ~Player() = default;

    // Opens `path`, closing whatever was open before.
    virtual void open(const std::string& path) = 0;
    // Starts playing from the start and returns at once.
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
};

}  // namespace carrowick
