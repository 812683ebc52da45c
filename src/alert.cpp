// SPDX-License-Identifier: MIT
// Alert bands of the countdown. A value equal to a bound belongs to the band
// below it, so each test is a strict "greater than".
#include "alert.h"

#include "timetext.h"

namespace {

struct Bounds
{
    QTime white = fixedTime(u"0:15:00");
    QTime blue = fixedTime(u"0:10:00");
    QTime yellow = fixedTime(u"0:05:00");
    QTime red = fixedTime(u"0:02:00");
    QTime threeColour = fixedTime(u"0:01:00");
    QTime twoColour = fixedTime(u"0:00:02");
};

const Bounds &bounds()
{
    static const Bounds b;
    return b;
}

bool same(const QColor &a, const QColor &b)
{
    return a.rgb() == b.rgb();
}

} // namespace

Alert alertColour(QTime a, const QColor &current)
{
    const Bounds &b = bounds();
    if (a > b.white)
        return {Colours::white};
    if (a > b.blue)
        return {Colours::blue};
    if (a > b.yellow)
        return {Colours::yellow};
    if (a > b.red)
        return {Colours::red};
    if (a > b.threeColour) {
        if (same(current, Colours::red))
            return {Colours::blue};
        if (same(current, Colours::blue))
            return {Colours::yellow};
        return {Colours::red};
    }
    if (a > b.twoColour)
        return {same(current, Colours::red) ? Colours::white : Colours::red};
    return {Colours::white, true};
}
