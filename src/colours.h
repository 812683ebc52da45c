// SPDX-License-Identifier: MIT
// The named colours of the two windows: the countdown's alert colours, the
// check box's lime and the editor's row captions.
#pragma once

#include <QColor>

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
