// Looks shared by the two windows: the face that stands in for 宋体, the
// button-face background, coloured backgrounds set and read back through
// the palette, and the time fields.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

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

// Where a window of the given outer size (frame included) goes on a screen:
// its right edge on the screen's right edge, its bottom edge 30 pixels
// above the screen's bottom.
QPoint cornerPosition(const QRect &screen, const QSize &outer);
// Where it goes to stand in the middle of the screen.
QPoint centredPosition(const QRect &screen, const QSize &outer);
