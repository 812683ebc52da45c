// SPDX-License-Identifier: MIT
// Looks shared by the two windows: the face that stands in for 宋体, the
// button-face background, coloured backgrounds set and read back through
// the palette, and the time fields.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

class QTimeEdit;
class QWidget;

// 宋体 (SimSun) where installed, else NSimSun, else an installed face that
// covers Simplified Chinese, so that digits and captions never fall back to
// a face without CJK. Faces are found under any of their names, whatever
// language the font database lists them in.
QString cjkFamily();
// The faces cjkFamily() looks for, first choice first.
QStringList preferredCjkFamilies();
// pixelSize is the character height in pixels.
QFont cjkFont(int pixelSize);

// Gives a window the system's button-face colour as its background.
void useButtonFace(QWidget *window);

// A plain widget's own background (labels, the check box).
void setBackground(QWidget *widget, const QColor &colour);
QColor background(const QWidget *widget);

// A time field "H:mm:ss" with a spin control, at the given geometry.
QTimeEdit *makeTimeField(QWidget *parent, const QString &name, const QRect &geometry);
// Makes the field's font narrower, or failing that smaller, until text of
// the shape of longest (e.g. "23:59:59"), in the font's widest digits, fits
// its text area. A font that fits is left as it is. Call once the field has
// its size and font.
void fitTimeText(QTimeEdit *field, QStringView longest);
// The background of a time field's text area.
void setFieldBackground(QTimeEdit *field, const QColor &colour);
QColor fieldBackground(const QTimeEdit *field);
