// SPDX-License-Identifier: MIT
// The tick's colour rule: from the countdown just taken down by one second,
// and the field's current colour, the colour it takes next, or a rollover.
// Pure: no clock, no widget.
#pragma once

#include "colours.h"

#include <QColor>
#include <QTime>

struct Alert
{
    QColor colour;
    // The countdown is in its last two seconds: aim it again before painting.
    bool rollover = false;
};

// a: the countdown after the tick's step, in whole seconds.
// current: the field's background as it is now (flashes alternate from it).
Alert alertColour(QTime a, const QColor &current);
