// SPDX-License-Identifier: MIT
// Fonts, backgrounds and time fields shared by the countdown window and the
// schedule editor, the text colour that reads on a background, and the
// style of a window at a size step.
#include "appearance.h"

#include "qtcompat.h"
#include "timefield.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleFactory>
#include <QStyleOptionSpinBox>
#include <QTimeEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

double linearChannel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.red()) + 0.7152 * linearChannel(rgb.green())
        + 0.0722 * linearChannel(rgb.blue());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextColour(const QColor &background)
{
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    return contrastRatio(white, background) > contrastRatio(black, background) ? white : black;
}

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
        // A face the database lists under one of these names is found
        // without asking the font configuration about each name (what makes
        // the loop below cost some 7 million instructions at every start).
        for (const QString &name : preferred) {
            if (installed.contains(name, Qt::CaseInsensitive))
                return name;
        }
        for (const QString &name : preferred) {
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

namespace {
#include "kavrel.xpm"
#include "settings.xpm"
} // namespace

QPixmap programIcon()
{
    return QPixmap(kavrel);
}

QPixmap settingsPicture()
{
    return QPixmap(settings);
}

QFont cjkFont(int pixelSize)
{
    QFont font(cjkFamily());
    font.setPixelSize(pixelSize);
    return font;
}

namespace {

// A disabled control keeps the style's own grey text.
void setReadableText(QPalette &palette, QPalette::ColorRole role, const QColor &background)
{
    const QColor text = readableTextColour(background);
    palette.setColor(QPalette::Active, role, text);
    palette.setColor(QPalette::Inactive, role, text);
}

} // namespace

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
    setReadableText(palette, widget->foregroundRole(), colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QColor background(const QWidget *widget)
{
    return widget->palette().color(widget->backgroundRole());
}

TimeField *makeTimeField(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *field = new TimeField(parent);
    field->setObjectName(name);
    field->setDisplayFormat(QStringLiteral("H:mm:ss"));
    field->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    field->setGeometry(geometry);
    // Its initial background, the system's, gets its text colour too.
    QPalette palette = field->palette();
    setReadableText(palette, QPalette::Text, fieldBackground(field));
    field->setPalette(palette);
    return field;
}

void setFieldBackground(QTimeEdit *field, const QColor &colour)
{
    // Only when it changes: an unchanged palette costs no repaint.
    if (fieldBackground(field) == colour)
        return;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour);
    setReadableText(palette, QPalette::Text, colour);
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

QFont fittedTimeFont(QFont font, QStringView longest, int room)
{
    // Narrower first, which keeps the characters' height; smaller only where
    // the face cannot be made narrow enough.
    constexpr int kNarrowest = 70;
    constexpr int kSmallest = 6;
    const auto fits = [&] {
        return QFontMetrics(font).horizontalAdvance(widestTimeText(font, longest)) <= room;
    };
    for (int stretch = 95; stretch >= kNarrowest && !fits(); stretch -= 5)
        font.setStretch(stretch);
    while (!fits() && font.pixelSize() > kSmallest)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

void fitTimeText(QTimeEdit *field, QStringView longest)
{
    const int room = timeTextRoom(field);
    const QFont font = field->font();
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
    const QFont fitting = fittedTimeFont(font, longest, room);
    if (fitting != font)
        field->setFont(fitting);
    fitted.append(Fitted{key, fitting});
}

QColor fieldBackground(const QTimeEdit *field)
{
    return field->palette().color(QPalette::Base);
}

namespace {

// Draws the controls of a window at a size step as the application's style
// draws them at 标准 (size step 1), through a painter scaled by the step, so
// that frames, arrows and the check box's box all grow alike; and reports
// every metric and every part of a control at the step's size, so that the
// widgets lay themselves out to match. Inside one of its own calls to the
// style underneath (which asks its proxy, this, for metrics and parts), it
// answers at 标准.
class ScaledStyle : public QProxyStyle
{
public:
    ScaledStyle(QStyle *base, int step) : QProxyStyle(base), m_step(step) { }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return m_inner > 0 || value <= 0 ? value : value * m_step;
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        if (m_inner > 0 || !spin)
            return QProxyStyle::subControlRect(control, option, part, widget);
        QStyleOptionSpinBox standard(*spin);
        standard.rect = down(spin->rect);
        const Inner inner(this);
        return up(QProxyStyle::subControlRect(control, &standard, part, widget));
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        if (m_inner > 0 || !spin)
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        QStyleOptionSpinBox standard(*spin);
        standard.rect = down(spin->rect);
        const Scaled scaled(this, painter);
        QProxyStyle::drawComplexControl(control, &standard, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (m_inner > 0 || !button)
            return QProxyStyle::drawControl(element, option, painter, widget);
        QStyleOptionButton standard(*button);
        standard.rect = down(button->rect);
        standard.iconSize = button->iconSize / m_step;
        const Scaled scaled(this, painter);
        QProxyStyle::drawControl(element, &standard, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (m_inner > 0 || !option || option->type != QStyleOption::SO_Default)
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        QStyleOption standard(*option);
        standard.rect = down(option->rect);
        const Scaled scaled(this, painter);
        QProxyStyle::drawPrimitive(element, &standard, painter, widget);
    }

private:
    struct Inner
    {
        explicit Inner(const ScaledStyle *style) : m_style(style) { ++m_style->m_inner; }
        ~Inner() { --m_style->m_inner; }
        Inner(const Inner &) = delete;
        Inner &operator=(const Inner &) = delete;
        const ScaledStyle *m_style;
    };
    struct Scaled : Inner
    {
        Scaled(const ScaledStyle *style, QPainter *painter) : Inner(style), m_painter(painter)
        {
            m_painter->save();
            m_painter->scale(style->m_step, style->m_step);
        }
        ~Scaled() { m_painter->restore(); }
        QPainter *m_painter;
    };

    QRect down(const QRect &rect) const
    {
        return QRect(rect.x() / m_step, rect.y() / m_step, rect.width() / m_step, rect.height() / m_step);
    }
    QRect up(const QRect &rect) const
    {
        return QRect(rect.x() * m_step, rect.y() * m_step, rect.width() * m_step, rect.height() * m_step);
    }

    int m_step;
    mutable int m_inner = 0;
};

} // namespace

QStyle *makeScaledStyle(int step)
{
    // A style of its own under the proxy, made like the application's: left
    // to itself the proxy would take the desktop's, and on Windows the
    // program draws with Fusion instead.
    return new ScaledStyle(QStyleFactory::create(QApplication::style()->objectName()), step);
}
