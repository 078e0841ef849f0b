// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

#include "app/boxes/errorbox.h"

namespace carrowick {

// Takes the error box's text into a list instead of showing a modal box.
class RecordingErrors final : public ErrorPresenter {
public:
    explicit RecordingErrors(QStringList& texts) : m_texts(texts) {}
    void present(QWidget*, const QString& text) override { m_texts << text; }

private:
    QStringList& m_texts;
};

}  // namespace carrowick
