// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace carrowick {

// The layout's bounds were designed for a window font whose text is 13 pixels high.
inline constexpr int kDesignTextHeight = 13;

// The factor the layout needs on this desktop: the font's text height over 13,
// or more when the font is wider than the one the layout was drawn with, so
// that no caption is cut off. Labels that sized themselves to their text in the
// design (property "autoSize") carry that width in their bounds; their widest
// ratio of text width to bound width measures how much wider the font is.
double layoutScaleFor(const QWidget& form);

// The room a window manager's frame takes around a window: title bar and
// borders. Before the window is first shown it is not known, so this is a
// little more than common desktops' frames take.
QMargins expectedFrame();

// The factor for a window whose client size is `designSize` at factor 1: the
// `wanted` one, or less when that would not fit `available` with `frame`
// around it.
double fittedScale(const QSize& designSize, double wanted, const QRect& available,
                   const QMargins& frame);

// Where to move a window of `clientSize` with `frame` around it (the frame's
// top left corner) so that it is centred on `available` and, when it fits, inside it.
QPoint centredPosition(const QSize& clientSize, const QMargins& frame, const QRect& available);

// Multiplies the size of every font on `form` and the controls below it, for a
// layout scaled down to fit a small screen; then shrinks the text a little more
// while the caption of a label sized to its text still runs past its bounds, as
// the rounding of edges and text widths can leave it.
void shrinkText(QWidget& form, double factor);

// Multiplies every bound below `form` (the controls on it, on its pages and in
// its group boxes), list column widths and the form's own fixed client size.
void scaleLayout(QWidget& form, double factor);

// Fixes `form` at its size, scales it to the desktop's font (or less where it
// would not fit its screen, the text shrinking with it), centres it on the
// screen and returns the factor it was scaled by.
double fitToScreen(QWidget& form);

}  // namespace carrowick
