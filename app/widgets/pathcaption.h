// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace carrowick {

// A label whose caption is a path: the caption stays whole (it is the value
// the window reads back, and what a screen reader says), while a path too long
// for the label is drawn shortened in the middle, so that both the start and
// the folder's own name stay visible. Then the whole path is the label's hint.
// It is drawn (and hinted) on one line, a control character in it as its
// picture; the caption itself keeps it.
class PathCaption final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Sets the caption; use this rather than setText, which keeps the hint stale.
    void setPath(const QString& path);
    // The text as drawn: the caption, or its shortened form.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshHint();
};

}  // namespace carrowick
