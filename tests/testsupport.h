// Small helpers shared by the unit tests.
#pragma once

#include "clock.h"
#include "main.h"
#include "sysset.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QWidget>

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
        default:
            if (c.unicode() >= 0x80)
                qFatal("gbk(): no code for U+%04X", unsigned(c.unicode()));
            out += char(c.unicode());
        }
    }
    return out;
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

// The two windows as the program's start-up makes them.
struct Program
{
    explicit Program(Clock &clock) : main(clock)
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
