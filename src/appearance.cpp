// SPDX-License-Identifier: MIT
// Fonts, backgrounds and time fields shared by the countdown window and the
// schedule editor.
#include "appearance.h"

#include <QFontDatabase>
#include <QPalette>
#include <QTimeEdit>
#include <QWidget>

QString cjkFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        const QString preferred[] = {
            QStringLiteral("宋体"),
            QStringLiteral("SimSun"),
            QStringLiteral("NSimSun"),
            QStringLiteral("新宋体"),
            QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("Source Han Sans SC"),
            QStringLiteral("WenQuanYi Zen Hei"),
            QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("AR PL UMing CN"),
            QStringLiteral("Microsoft YaHei"),
        };
        for (const QString &name : preferred) {
            if (installed.contains(name, Qt::CaseInsensitive))
                return name;
        }
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? preferred[0] : chinese.first();
    }();
    return family;
}

QFont cjkFont(int pixelSize)
{
    QFont font(cjkFamily());
    font.setPixelSize(pixelSize);
    return font;
}

void useButtonFace(QWidget *window)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QColor background(const QWidget *widget)
{
    return widget->palette().color(QPalette::Window);
}

QTimeEdit *makeTimeField(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *field = new QTimeEdit(parent);
    field->setObjectName(name);
    field->setDisplayFormat(QStringLiteral("H:mm:ss"));
    field->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    field->setGeometry(geometry);
    return field;
}

void setFieldBackground(QTimeEdit *field, const QColor &colour)
{
    // Only when it changes: an unchanged palette costs no repaint.
    if (fieldBackground(field) == colour)
        return;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour);
    field->setPalette(palette);
}

QColor fieldBackground(const QTimeEdit *field)
{
    return field->palette().color(QPalette::Base);
}
