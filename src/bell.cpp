// SPDX-License-Identifier: MIT
// The bell offset and the swapped day as rules and text.
#include "bell.h"

#include "timetext.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>

// Finds the bell offset from a clock reading and turns the offset and the swapped day into stored
// and displayed text and back. bellOffsetFor shifts the computer's clock by the current offset,
// takes the row of the shifted date, lets nearestPeriodEnd choose an entry and measures from the
// unshifted clock to it. Its overload for a plain week only supplies rowFor as the source of rows.
// The parsers read back what the formatters write for values in range, and answer 0 or no swap to
// other text.
int rowFor(QDate date, const DaySwap &swap)
{
    return swap.holdsOn(date) ? swap.row : weekdayIndex(date);
}

std::optional<QTime> nearestPeriodEnd(const ScheduleRow &row, QTime now)
{
    std::optional<QTime> nearest;
    // One past the reach, so that an entry exactly 600 seconds away passes the strict test below
    // and one 601 seconds away does not.
    int nearestDistance = kBellReachSecs + 1;
    for (const QTime &entry : row) {
        if (!entry.isValid())
            continue;
        const int distance = std::abs(now.secsTo(entry));
        // At 10:00:00 the entries 9:55:00 and 10:05:00 are both 300 seconds away, and 9:55:00 wins
        // in whichever order the row holds them. The check of nearest keeps an entry 601 seconds
        // away, equal to the starting distance, from reading an empty optional.
        if (distance < nearestDistance || (nearest && distance == nearestDistance && entry < *nearest)) {
            nearest = entry;
            nearestDistance = distance;
        }
    }
    return nearest;
}

std::optional<int> bellOffsetFor(const Schedule &week, const DaySwap &swap,
                                 const QDateTime &computer, int offset)
{
    return bellOffsetFor([&](QDate date) { return week[static_cast<std::size_t>(rowFor(date, swap))]; },
                         computer, offset);
}

std::optional<int> bellOffsetFor(const std::function<ScheduleRow(QDate)> &rowOn, const QDateTime &computer,
                                 int offset)
{
    const QDateTime computerSecs = computer.addMSecs(-computer.time().msec());
    const QDateTime shifted = computerSecs.addSecs(offset);
    const ScheduleRow row = rowOn(shifted.date());
    const std::optional<QTime> end = nearestPeriodEnd(row, shifted.time());
    if (!end)
        return std::nullopt;
    // On the shifted date: near midnight the entry may lie on another day
    // than the computer's clock.
    QDateTime bell = shifted;
    bell.setTime(*end);
    // Measured from the unshifted clock, so the result replaces the old offset and is not added to
    // it: at 09:59:10 with offset 40 the shifted clock reads 09:59:50, and a period end at
    // 10:00:00 gives 50.
    const qint64 secs = computerSecs.secsTo(bell);
    // Beyond the limit it would not read back from the file.
    if (std::abs(secs) > kMaxBellOffset)
        return std::nullopt;
    return int(secs);
}

QString formatBellOffset(int secs)
{
    return secs > 0 ? QStringLiteral("+") + QString::number(secs) : QString::number(secs);
}

int parseBellOffset(QStringView text)
{
    // Nine digits at most always fit an int, so toInt cannot overflow.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!form.match(text).hasMatch())
        return 0;
    const int secs = text.toInt();
    // Out of range is dropped, not clamped: "+3600" gives 3600, "+3601" gives 0.
    return std::abs(secs) <= kMaxBellOffset ? secs : 0;
}

QString formatDaySwap(const DaySwap &swap)
{
    if (!swap.date.isValid())
        return QString();
    return swap.date.toString(Qt::ISODate) + QLatin1Char(',') + QString::number(swap.row);
}

DaySwap parseDaySwap(QStringView text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2}),([0-6])$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(),
                     match.capturedView(3).toInt());
    // The pattern checks only the shape: 2026-02-30 matches it and is refused here.
    if (!date.isValid())
        return {};
    return {date, match.capturedView(4).toInt()};
}

QString weekdayName(int row)
{
    // row indexes the table unchecked, so it must be 0 to 6; a DaySwap's default row of -1 must
    // not get here.
    static const char16_t *const names[kWeekdays] = {u"日", u"一", u"二", u"三", u"四", u"五", u"六"};
    return QStringLiteral("星期") + QString::fromUtf16(names[row]);
}

QStringList stateLines(int offset, const DaySwap &swap, QDate today, const QString &calendarLine)
{
    QStringList lines;
    if (offset != 0)
        lines += QStringLiteral("偏移 ") + formatBellOffset(offset) + QStringLiteral(" 秒");
    if (swap.holdsOn(today))
        lines += QStringLiteral("今天按") + weekdayName(swap.row);
    if (!calendarLine.isEmpty())
        lines += calendarLine;
    return lines;
}

QString schoolStateLine(const SchoolState &state)
{
    if (!state.following)
        return QString();
    if (!state.taken.isValid())
        return QStringLiteral("学校课表无法读取，用本机课表");
    const QString when = state.taken.toString(QStringLiteral("MM-dd HH:mm"));
    const QString line = state.failing ? QString(QStringLiteral("学校课表无法读取，用 ") + when + QStringLiteral(" 的副本"))
                                       : QString(QStringLiteral("学校课表 ") + when);
    return state.copyUnwritten ? line + QStringLiteral("，副本无法保存") : line;
}
