#pragma once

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

// Multiplies every bound below `form` (the controls on it, on its pages and in
// its group boxes), list column widths and the form's own fixed client size.
void scaleLayout(QWidget& form, double factor);

}  // namespace carrowick
