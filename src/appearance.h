// SPDX-License-Identifier: MIT
// Looks shared by the windows: the face that stands in for 宋体, the
// button-face background, coloured backgrounds set and read back through
// the palette with text that can be read on them, the time fields, and the
// style that draws a window's controls at a size step.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

class QStyle;
class QTimeEdit;
class TimeField;
class QWidget;

// Relative luminance of an sRGB colour, 0 (black) to 1 (white), and the
// contrast ratio of two colours, 1 to 21, as the WCAG define them.
double relativeLuminance(const QColor &colour);
double contrastRatio(const QColor &a, const QColor &b);
// Black or white, whichever contrasts more with the background (black when
// both do alike).
QColor readableTextColour(const QColor &background);

// 宋体 (SimSun) where installed, else NSimSun, else an installed face that
// covers Simplified Chinese, so that digits and captions never fall back to
// a face without CJK. Faces are found under any of their names, whatever
// language the font database lists them in.
QString cjkFamily();
// The faces cjkFamily() looks for, first choice first.
QStringList preferredCjkFamilies();
// pixelSize is the character height in pixels.
QFont cjkFont(int pixelSize);

// The program's icon and the settings button's picture (res/kavrel.xpm,
// res/settings.xpm), built into the program. Made from the XPM text itself:
// read as a file of a named format, Qt would still load every image format
// plugin to ask each whether the picture is one of its.
QPixmap programIcon();
QPixmap settingsPicture();

// Gives a window the system's button-face colour as its background.
void useButtonFace(QWidget *window);

// A plain widget's own background (labels, the check box), its text black or
// white to be read on it.
void setBackground(QWidget *widget, const QColor &colour);
QColor background(const QWidget *widget);

// A time field "H:mm:ss" with a spin control, at the given geometry (see
// timefield.h for how it is typed into).
TimeField *makeTimeField(QWidget *parent, const QString &name, const QRect &geometry);
// Makes the field's font narrower, or failing that smaller, until text of
// the shape of longest (e.g. "23:59:59"), in the font's widest digits, fits
// its text area. A font that fits is left as it is. Call once the field has
// its size and font.
void fitTimeText(QTimeEdit *field, QStringView longest);
// The largest font like font, narrower first and only then smaller, in
// which text of the shape of longest fits room pixels (see fitTimeText).
QFont fittedTimeFont(QFont font, QStringView longest, int room);
// The background of a time field's text area, its text black or white to be
// read on it; the selected text keeps the style's own highlight.
void setFieldBackground(QTimeEdit *field, const QColor &colour);
QColor fieldBackground(const QTimeEdit *field);

// A style for the controls of a window drawn at a size step: the
// application's style with every metric and every part of a control (the
// spin buttons, the check box's box) made step times the size. The caller
// owns it, and keeps it until no widget uses it.
QStyle *makeScaledStyle(int step);
