#pragma once

#include <QFont>

namespace vantrel {

// The windows were drawn for an 8-point sans-serif system font and for
// Courier New; these metric-compatible faces keep every caption inside the
// control the layout gives it.
inline constexpr const char *kDesignSansFamily = "Liberation Sans";
inline constexpr const char *kDesignMonoFamily = "Liberation Mono";

// The font of a window's controls.
inline QFont designWindowFont() { return QFont(QString::fromLatin1(kDesignSansFamily), 8); }

// A sans-serif or fixed-width font of the given size, for the controls the
// layout gives a font of their own.
inline QFont designSansFont(double points)
{
    QFont font(QString::fromLatin1(kDesignSansFamily));
    font.setPointSizeF(points);
    return font;
}

inline QFont designMonoFont(double points)
{
    QFont font(QString::fromLatin1(kDesignMonoFamily));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(points);
    return font;
}

} // namespace vantrel
