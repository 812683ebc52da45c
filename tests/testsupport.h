// SPDX-License-Identifier: MIT
// Small helpers shared by the unit tests: the test dates, file bytes spelt
// out in each encoding, the schedule file beside the test, and the two
// windows as the program makes them.
#pragma once

#include "clock.h"
#include "main.h"
#include "profile.h"
#include "sysset.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QMargins>
#include <QMetaType>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QApplication>
#include <QTimer>

#include <functional>

#include <functional>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// What Qt 5's Qt Test lacks beside Qt 6's. Its QSKIP takes an unused second
// argument, and -Wpedantic reports each call without one; Qt 6's takes the
// message alone. And QMargins, a column type of the tests, is one of Qt 6's
// own meta types only.
#undef QSKIP
#define QSKIP(statement) QSKIP_INTERNAL(statement)
Q_DECLARE_METATYPE(QMargins)
#endif

// A week of test dates.
inline const QDate kSunday(2026, 12, 20);
inline const QDate kMonday(2026, 12, 21);
inline const QDate kSaturday(2026, 12, 26);

// A literal that may hold NUL bytes.
template <qsizetype N>
QByteArray raw(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// UTF-16 code units as they are, in either byte order, without a BOM.
inline QByteArray utf16(QStringView text, bool bigEndian = false)
{
    QByteArray out;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// The text of UTF-16 bytes in either byte order, without a BOM; an odd last
// byte is left out.
inline QString fromUtf16(const QByteArray &bytes, bool bigEndian = false)
{
    QString out;
    for (int pos = 0; pos + 1 < bytes.size(); pos += 2) {
        const uchar first = uchar(bytes.at(pos));
        const uchar second = uchar(bytes.at(pos + 1));
        out += QChar(char16_t(bigEndian ? first << 8 | second : second << 8 | first));
    }
    return out;
}

// GBK codes of the program's own characters, spelt out here so that the
// tests do not depend on the system's converter.
inline QByteArray gbk(QStringView text)
{
    QByteArray out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'星': out += "\xD0\xC7"; break;
        case u'期': out += "\xC6\xDA"; break;
        case u'第': out += "\xB5\xDA"; break;
        case u'节': out += "\xBD\xDA"; break;
        case u'铃': out += "\xC1\xE5"; break;
        case u'声': out += "\xC9\xF9"; break;
        case u'偏': out += "\xC6\xAB"; break;
        case u'移': out += "\xD2\xC6"; break;
        case u'今': out += "\xBD\xF1"; break;
        case u'天': out += "\xCC\xEC"; break;
        case u'按': out += "\xB0\xB4"; break;
        case u'学': out += "\xD1\xA7"; break;
        case u'校': out += "\xD0\xA3"; break;
        case u'课': out += "\xBF\xCE"; break;
        case u'表': out += "\xB1\xED"; break;
        case u'教': out += "\xBD\xCC"; break;
        case u'室': out += "\xCA\xD2"; break;
        case u'三': out += "\xC8\xFD"; break;
        case u'年': out += "\xC4\xEA"; break;
        case u'级': out += "\xBC\xB6"; break;
        case u'班': out += "\xB0\xE0"; break;
        default:
            if (c.unicode() >= 0x80)
                qFatal("gbk(): no code for U+%04X", unsigned(c.unicode()));
            out += char(c.unicode());
        }
    }
    return out;
}

// The text in the encoding, with that encoding's BOM in front when bom is set.
inline QByteArray inEncoding(Profile::Encoding encoding, QStringView text, bool bom = false)
{
    switch (encoding) {
    case Profile::Encoding::Gbk:
        return gbk(text);
    case Profile::Encoding::Utf8:
        return (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
    case Profile::Encoding::Utf16LE:
        return (bom ? QByteArray("\xFF\xFE") : QByteArray()) + utf16(text);
    case Profile::Encoding::Utf16BE:
        return (bom ? QByteArray("\xFE\xFF") : QByteArray()) + utf16(text, true);
    }
    return {};
}

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The schedule file of the test executable, each in a folder of its own.
inline QString iniBesideTest()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kavrel.ini"));
}

// The control that Tab moves to from a control, passing over the inner parts
// of composite controls such as a time field's line edit.
inline QWidget *nextTabStop(QWidget *from)
{
    QWidget *next = from->nextInFocusChain();
    while (next != from && (from->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    return next;
}

// Once a modal widget of type T is up, hands it to action. Modal loops in
// these tests are answered this way, from the event loop, never by waiting.
// The watch ends with its owner, so none outlives the test that set it.
template<typename T>
void whenModal(QObject *owner, std::function<void(T *)> action)
{
    auto *poll = new QTimer(owner);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        if (auto *widget = qobject_cast<T *>(QApplication::activeModalWidget())) {
            poll->stop();
            action(widget);
        }
    });
    poll->start();
}

// The two windows as the program's start-up makes them.
struct Program
{
    Program(ScheduleStore &store, Clock &clock) : main(store, clock), sysset(store)
    {
        frm_main = &main;
        frm_sysset = &sysset;
    }
    ~Program()
    {
        frm_main = nullptr;
        frm_sysset = nullptr;
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    Tfrm_main main;
    Tfrm_sysset sysset;
};
