#pragma once

#include <QObject>

namespace carrowick {

// Eats all input for as long as it lives, while an encoding run waits on the
// encoder. The run's wait leaves window-system input queued, but input can also
// arrive by other paths (platforms that deliver it at once, test drivers);
// eating it here means nothing acts mid-run. What was queued meanwhile is
// dropped when the block ends, so it cannot act once the run is over.
class RunInputBlock final {
public:
    RunInputBlock();
    ~RunInputBlock();
    RunInputBlock(const RunInputBlock&) = delete;
    RunInputBlock& operator=(const RunInputBlock&) = delete;

private:
    class Eater final : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override;
    };
    Eater m_eater;
};

}  // namespace carrowick
