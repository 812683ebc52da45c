// SPDX-License-Identifier: MIT
// Fonts, backgrounds and time fields shared by the countdown window and the
// schedule editor.
#include "appearance.h"

#include "qtcompat.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimeEdit>
#include <QWidget>

#include <utility>

QStringList preferredCjkFamilies()
{
    return {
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
}

QString cjkFamily()
{
    static const QString family = [] {
        const QStringList installed = compat::fontFamilies();
        const QStringList preferred = preferredCjkFamilies();
        for (const QString &name : preferred) {
            if (installed.contains(name, Qt::CaseInsensitive))
                return name;
            // The database lists a face under the name of the user's
            // language where the face has one (文泉驿正黑 under zh_CN for
            // WenQuanYi Zen Hei), but it still knows the other names; the face
            // is then kept under the name the database lists.
            if (!compat::hasFontFamily(name))
                continue;
            QFont font(name);
            font.setStyleStrategy(QFont::NoFontMerging);
            const QString listed = QFontInfo(font).family();
            if (installed.contains(listed)
                && compat::fontWritingSystems(listed).contains(QFontDatabase::SimplifiedChinese))
                return listed;
        }
        const QStringList chinese = compat::fontFamilies(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? preferred.first() : chinese.first();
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

// The filled background is the widget's background role: Window for a
// label, Button for a check box (as for every button).
void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(widget->backgroundRole(), colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QColor background(const QWidget *widget)
{
    return widget->palette().color(widget->backgroundRole());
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

namespace {

// text with every digit made the font's widest digit: the widest text of
// that shape the font can show.
QString widestTimeText(const QFont &font, QStringView text)
{
    const QFontMetrics metrics(font);
    QChar widest = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
            widest = QChar(digit);
    }
    QString out = text.toString();
    for (QChar &c : out) {
        if (c.isDigit())
            c = widest;
    }
    return out;
}

// The width in pixels that a time field's text can take without being cut
// or scrolled.
int timeTextRoom(const QTimeEdit *field)
{
    // The text area is the spin box's edit field, in which the line edit
    // keeps two pixels clear on each side and one more for the cursor.
    QStyleOptionSpinBox option;
    option.initFrom(field);
    option.rect = QRect(QPoint(), field->size());
    option.frame = field->hasFrame();
    option.buttonSymbols = field->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp
        | QStyle::SC_SpinBoxDown;
    const QRect edit = field->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, field);
    constexpr int kLineEditMargins = 2 * 2 + 1;
    return edit.width() - kLineEditMargins;
}

} // namespace

void fitTimeText(QTimeEdit *field, QStringView longest)
{
    // Narrower first, which keeps the characters' height; smaller only where
    // the face cannot be made narrow enough.
    constexpr int kNarrowest = 70;
    constexpr int kSmallest = 6;
    const int room = timeTextRoom(field);
    QFont font = field->font();
    // Every font tried loads a face at its size, which start-up feels; the
    // twelve fields of the editor share one answer.
    struct Fitted
    {
        QString key;
        QFont font;
    };
    static QList<Fitted> fitted;
    const QString key = font.key() + QChar(u'|') + QString::number(room) + QChar(u'|') + longest;
    for (const Fitted &known : std::as_const(fitted)) {
        if (known.key == key) {
            if (known.font != font)
                field->setFont(known.font);
            return;
        }
    }
    const auto fits = [&] {
        return QFontMetrics(font).horizontalAdvance(widestTimeText(font, longest)) <= room;
    };
    if (!fits()) {
        for (int stretch = 95; stretch >= kNarrowest && !fits(); stretch -= 5)
            font.setStretch(stretch);
        while (!fits() && font.pixelSize() > kSmallest)
            font.setPixelSize(font.pixelSize() - 1);
        field->setFont(font);
    }
    fitted.append(Fitted{key, font});
}

QColor fieldBackground(const QTimeEdit *field)
{
    return field->palette().color(QPalette::Base);
}
