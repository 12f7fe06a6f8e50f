#pragma once

// The program's pictures drawn from SVG, sharp at any scale: the style's
// standard icons that the window's buttons and message boxes show come from
// scalable files compiled into the program (app/zedora.qrc, the Tango icons),
// instead of the style's small bitmaps that a scale of 2 doubles pixel by
// pixel. The program's own icon is one SVG as well.

#include <QProxyStyle>
#include <QString>

namespace app {

class ScalableIconStyle : public QProxyStyle
{
public:
    // Over a new style of the key's kind ("fusion", "windows").
    explicit ScalableIconStyle(const QString &baseStyleKey) : QProxyStyle(baseStyleKey) {}

    // The scalable file of `icon`, a resource path; empty for an icon the
    // program does not show (the base style draws it).
    static QString iconFile(StandardPixmap icon);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

// The program's icon as a resource path.
QString programIconFile();

// Gives the application (made before) the scalable icons and the program's
// icon; before the first window is made.
void useScalableIcons();

} // namespace app
