// SPDX-License-Identifier: MIT
// Looks shared by the two windows: the face that stands in for 宋体, the
// button-face background, coloured backgrounds set and read back through
// the palette, and the time fields.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

class QTimeEdit;
class QWidget;

// 宋体 (SimSun) where installed, else NSimSun, else an installed face that
// covers Simplified Chinese, so that digits and captions never fall back to
// a face without CJK.
QString cjkFamily();
// pixelSize is the character height in pixels.
QFont cjkFont(int pixelSize);

// Gives a window the system's button-face colour as its background.
void useButtonFace(QWidget *window);

// A plain widget's own background (labels, the check box).
void setBackground(QWidget *widget, const QColor &colour);
QColor background(const QWidget *widget);

// A time field "H:mm:ss" with a spin control, at the given geometry.
QTimeEdit *makeTimeField(QWidget *parent, const QString &name, const QRect &geometry);
// The background of a time field's text area.
void setFieldBackground(QTimeEdit *field, const QColor &colour);
QColor fieldBackground(const QTimeEdit *field);
