// SPDX-License-Identifier: MIT
// Time text: formatting and parsing.
#include "timetext.h"

#include <QtGlobal>

#include <iterator>

namespace {

void skipBlanks(QStringView text, qsizetype &pos)
{
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
}

// Reads one number of the time text: blanks, then one or more digits.
// Leaves pos after the digits. Values are capped so that a long run of digits
// cannot overflow; it is out of range either way.
std::optional<int> readNumber(QStringView text, qsizetype &pos)
{
    skipBlanks(text, pos);
    const qsizetype start = pos;
    int value = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        value = qMin(value * 10 + (text[pos].unicode() - u'0'), 1000);
        ++pos;
    }
    if (pos == start)
        return std::nullopt;
    return value;
}

} // namespace

QString formatTime(QTime time)
{
    const int h = time.hour();
    const int m = time.minute();
    const int s = time.second();
    return QString::number(h) + u':' + QString::number(m).rightJustified(2, u'0') + u':'
        + QString::number(s).rightJustified(2, u'0');
}

std::optional<QTime> parseTime(QStringView text)
{
    int parts[3] = {0, 0, 0}; // hours, minutes, seconds
    constexpr int last = int(std::size(parts)) - 1;
    qsizetype pos = 0;
    for (int i = 0; i <= last; ++i) {
        const auto number = readNumber(text, pos);
        if (!number)
            return std::nullopt;
        parts[i] = *number;
        skipBlanks(text, pos);
        if (pos == text.size())
            break;
        if (text[pos] != u':' || i == last)
            return std::nullopt;
        ++pos;
    }
    if (pos != text.size())
        return std::nullopt;
    if (parts[0] >= 24 || parts[1] >= 60 || parts[2] >= 60)
        return std::nullopt;
    return QTime(parts[0], parts[1], parts[2]);
}

std::optional<QTime> typedTime(QStringView text)
{
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'\uFF10' && u <= u'\uFF19')
            plain += QChar(u'0' + (u - u'\uFF10'));
        else if (u == u'\uFF1A')
            plain += u':';
        else
            plain += c;
    }
    const QStringView trimmed = QStringView(plain).trimmed();
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // One or two digits of hours, then groups of ":" and two digits.
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon < 1 || colon > 2)
        return std::nullopt;
    const qsizetype groups = (trimmed.size() - colon) / 3;
    if ((trimmed.size() - colon) % 3 != 0 || groups < 1 || groups > 2)
        return std::nullopt;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const bool colonHere = i >= colon && (i - colon) % 3 == 0;
        if (colonHere ? trimmed[i] != u':' : !isDigit(trimmed[i]))
            return std::nullopt;
    }
    return parseTime(trimmed);
}

QTime cutToSeconds(QTime time)
{
    return QTime(time.hour(), time.minute(), time.second());
}

int weekdayIndex(QDate date)
{
    // Qt counts Monday 1 to Sunday 7.
    return date.dayOfWeek() % 7;
}

QTime fixedTime(QStringView text)
{
    const auto time = parseTime(text);
    Q_ASSERT(time);
    return *time;
}
