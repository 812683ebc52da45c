// The tick's colour rule: from the countdown just taken down by one second,
// and the field's current colour, the colour it takes next, or a rollover.
// Pure: no clock, no widget.
#pragma once

#include <QColor>
#include <QTime>

namespace Colours {
constexpr QColor white(255, 255, 255);
constexpr QColor blue(0, 0, 255);
constexpr QColor yellow(255, 255, 0);
constexpr QColor red(255, 0, 0);
constexpr QColor lime(0, 255, 0);
constexpr QColor green(0, 128, 0);
constexpr QColor skyBlue(166, 202, 240);
constexpr QColor fuchsia(255, 0, 255);
} // namespace Colours

struct Alert
{
    QColor colour;
    // The countdown is in its last two seconds: aim it again before painting.
    bool rollover = false;
};

// a: the countdown after the tick's step, in whole seconds.
// current: the field's background as it is now (flashes alternate from it).
Alert alertColour(QTime a, const QColor &current);
