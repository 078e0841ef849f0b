#pragma once

#include <QObject>
#include <string>
#include <vector>

class QWidget;

namespace carrowick {

class ErrorPresenter;
class MessageBoxRunner;

// The one box, after an add or a drop, that names the files left out because
// their name ends in ".WAV" (or ".Wav", ...) instead of ".wav".
class SkippedNotice final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SkippedNotice)
public:
    SkippedNotice(QWidget& window, MessageBoxRunner& messages, ErrorPresenter& errors);

    // Tells at once of those among `paths` left out for their letter case.
    void tell(std::vector<std::string> paths);
    // One name of a drop: the files of a drop arrive one by one, and are told
    // of together once the drop has been delivered.
    void tellLater(const std::string& path);

private:
    QWidget& m_window;
    MessageBoxRunner& m_messages;
    ErrorPresenter& m_errors;
    std::vector<std::string> m_pending;
};

}  // namespace carrowick
