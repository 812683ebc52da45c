// SPDX-License-Identifier: MIT
// The schedule file on disk: what a file reads as, what a save writes and
// keeps, and that a save which cannot complete leaves the file alone.
#include "platform.h"
#include "profile.h"
#include "schedulefile.h"
#include "timetext.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(KAVREL_FIXTURES "/") + QString::fromUtf8(name);
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct Entry
{
    int row;
    int column;
    QTime time;
};
using Entries = QList<Entry>;

Schedule lateExcept(const Entries &entries)
{
    Schedule schedule = allLate();
    for (const Entry &entry : entries)
        schedule[entry.row][entry.column] = entry.time;
    return schedule;
}

// Every entry different, and every hour without a leading zero below ten.
Schedule distinctSchedule()
{
    Schedule schedule;
    for (int row = 0; row < kWeekdays; ++row) {
        for (int column = 0; column < kPeriods; ++column)
            schedule[row][column] = QTime(7 + column, row * 8 + column, row);
    }
    return schedule;
}

// Empty when equal, otherwise the first entry that differs.
QString difference(const Schedule &actual, const Schedule &expected)
{
    for (int row = 0; row < kWeekdays; ++row) {
        for (int column = 0; column < kPeriods; ++column) {
            if (actual[row][column] != expected[row][column]) {
                return QStringLiteral("row %1, column %2: %3, expected %4")
                    .arg(row)
                    .arg(column)
                    .arg(formatTime(actual[row][column]), formatTime(expected[row][column]));
            }
        }
    }
    return {};
}

#define COMPARE_SCHEDULE(actual, expected)                                                          \
    do {                                                                                            \
        const QString diff = difference(actual, expected);                                          \
        QVERIFY2(diff.isEmpty(), qPrintable(diff));                                                 \
    } while (false)

QList<QByteArray> splitLines(const QByteArray &bytes, const QByteArray &eol)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype end = bytes.indexOf(eol, pos);
        if (end < 0) {
            lines << bytes.mid(pos);
            break;
        }
        lines << bytes.mid(pos, end - pos);
        pos = end + eol.size();
    }
    return lines;
}

QString messageFor(const QString &path)
{
    return QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path);
}

// The key lines a save writes for a row, from column on, in the program's
// own order and form.
QByteArray keyLines(const Schedule &week, int row, int column = 0,
                    Profile::Encoding encoding = Profile::Encoding::Gbk)
{
    QString text;
    for (int c = column; c < kPeriods; ++c)
        text += keyName(c) + QChar(u'=') + formatTime(week[row][c]) + QStringLiteral("\r\n");
    // gbk() spells our names and digits out without the system's converter.
    return encoding == Profile::Encoding::Gbk ? gbk(text) : inEncoding(encoding, text);
}

// All a save writes for the entries of week from (row, column) on: the rest
// of that row's keys, then each later row under its header.
// linesFrom(week, 0, 0) is a new file.
QByteArray linesFrom(const Schedule &week, int row, int column,
                     Profile::Encoding encoding = Profile::Encoding::Gbk)
{
    QByteArray out;
    for (int r = row; r < kWeekdays; ++r) {
        if (r > row || column == 0) {
            const QString header = QChar(u'[') + sectionName(r) + QStringLiteral("]\r\n");
            out += encoding == Profile::Encoding::Gbk ? gbk(header) : inEncoding(encoding, header);
        }
        out += keyLines(week, r, r == row ? column : 0, encoding);
    }
    return out;
}

QByteArray timeText(const Schedule &week, int row, int column)
{
    return formatTime(week[row][column]).toLatin1();
}

} // namespace

Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Profile::Encoding)

class tst_ScheduleFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pathFollowsExecutable();
    void roundTrip();
    void createdFileMatchesFixture();
    void reading_data();
    void reading();
    void noFile();
    void pathIsFolder();
    void pipeReadsAsEmpty();
    void unreadableFileReadsAsEmpty();
    void preservation();
    void encodings_data();
    void encodings();
    void permissionsKept_data();
    void permissionsKept();
    void groupFolderSaves_data();
    void groupFolderSaves();
    void failedSaveKeepsFile_data();
    void failedSaveKeepsFile();
    void failedFlushKeepsFile_data();
    void failedFlushKeepsFile();
    void writeBackFailureKeepsFile();
    void twoProgramsSaving();
    void busyAndStaleLocks_data();
    void busyAndStaleLocks();
    void givenUpSaveStartsNoRename();
    void fileRenamedAwayAndBackDuringSave();
    void resultOverLimitIsRefused_data();
    void resultOverLimitIsRefused();
    void badInput_data();
    void badInput();
    void platformReading_data();
    void platformReading();
    void platformSaves_data();
    void platformSaves();
    void fullDiskKeepsFile();
    void oversizedFileIsLeftAlone();
    void othersRowsKept();

private:
    // Checks that every line of before that is not one of our keys is in
    // after, in order, and that after adds nothing but our keys and headers.
    void checkPreserved(const QByteArray &before, const QByteArray &after, Profile::Encoding encoding,
                        const QByteArray &eol);
    // Runs the save helper on path; as user nobody when this test runs as root.
    bool runSaveHelper(const QString &path, int *exitCode, QString *output);
    // Runs the save helper with arguments, through setpriv with privileges
    // when they are given.
    bool runHelper(const QStringList &privileges, const QStringList &arguments, int *exitCode, QString *output);

    bool m_root = false;
    QString m_nobodySkip; // why saves as another user cannot run, empty when they can
#ifdef Q_OS_UNIX
    uid_t m_nobodyUid = 0;
    gid_t m_nobodyGid = 0;
#endif
};

void tst_ScheduleFile::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(KAVREL_SAVEHELPER)));
#ifdef Q_OS_UNIX
    m_root = geteuid() == 0;
    if (!m_root)
        return;
    const passwd *user = getpwnam("nobody");
    const group *nogroup = getgrnam("nogroup");
    if (!user || !nogroup) {
        m_nobodySkip = QStringLiteral("Running as root, and there is no user nobody or group nogroup to save as");
        return;
    }
    m_nobodyUid = user->pw_uid;
    m_nobodyGid = nogroup->gr_gid;
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        m_nobodySkip = QStringLiteral("Running as root, and there is no setpriv to save as user nobody");
        return;
    }
    // Without arguments the helper prints its usage and exits with 2; any
    // other result means nobody cannot reach it.
    QProcess probe;
    probe.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                 QStringLiteral(KAVREL_SAVEHELPER)});
    if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 2) {
        m_nobodySkip = QStringLiteral("User nobody cannot run %1 (%2): every folder above it must be open to others")
                           .arg(QStringLiteral(KAVREL_SAVEHELPER), QString::fromLocal8Bit(probe.readAllStandardError()));
    }
#endif
}

bool tst_ScheduleFile::runSaveHelper(const QString &path, int *exitCode, QString *output)
{
    const QStringList nobody{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                             QStringLiteral("--clear-groups")};
    return runHelper(m_root ? nobody : QStringList(), {path}, exitCode, output);
}

bool tst_ScheduleFile::runHelper(const QStringList &privileges, const QStringList &arguments, int *exitCode,
                                 QString *output)
{
    QProcess helper;
    if (privileges.isEmpty())
        helper.start(QStringLiteral(KAVREL_SAVEHELPER), arguments);
    else
        helper.start(QStringLiteral("setpriv"), privileges + QStringList{QStringLiteral(KAVREL_SAVEHELPER)} + arguments);
    if (!helper.waitForFinished(-1) || helper.exitStatus() != QProcess::NormalExit)
        return false;
    *exitCode = helper.exitCode();
    *output = QString::fromUtf8(helper.readAllStandardOutput());
    const QByteArray errors = helper.readAllStandardError();
    if (!errors.isEmpty())
        qWarning("save helper: %s", errors.constData());
    return true;
}

void tst_ScheduleFile::pathFollowsExecutable()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QString path = scheduleFilePath();
    QVERIFY(QDir::setCurrent(current));

    const QString executableFolder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    QCOMPARE(path, executableFolder + QStringLiteral("/Kavrel.ini"));
}

void tst_ScheduleFile::roundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));

    saveSchedule(path, distinctSchedule());
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());

    Schedule other = builtinSchedule();
    other[0][0] = QTime(0, 0);
    other[6][11] = QTime(23, 59, 59);
    other[3][7] = QTime(9, 5, 1);
    saveSchedule(path, other);
    COMPARE_SCHEDULE(loadSchedule(path), other);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
}

void tst_ScheduleFile::createdFileMatchesFixture()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    saveSchedule(path, distinctSchedule());
    QCOMPARE(readFile(path), readFile(fixture("created.ini")));
}

void tst_ScheduleFile::reading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Entries>("entries"); // all others read as 23:59:00

    const Entries one{{1, 0, QTime(7, 30)}};
    QTest::newRow("a single entry") << gbk(u"[星期1]\r\n第0节=7:30:00\r\n") << one;
    QTest::newRow("empty file") << QByteArray() << Entries();
    QTest::newRow("comments and blank lines only") << QByteArray("; nothing\r\n\r\n  \r\n") << Entries();
    QTest::newRow("blanks around names and value") << gbk(u"[ 星期1 ]\r\n\t第0节 =  7:30:00 \t\r\n") << one;
    QTest::newRow("double quotes") << gbk(u"[星期1]\r\n第0节=\"7:30:00\"\r\n") << one;
    QTest::newRow("single quotes") << gbk(u"[星期1]\r\n第0节='7:30:00'\r\n") << one;
    QTest::newRow("mismatched quotes") << gbk(u"[星期1]\r\n第0节=\"7:30:00'\r\n") << Entries();
    QTest::newRow("repeated section: the first counts")
        << gbk(u"[星期1]\r\n第0节=7:30:00\r\n[星期1]\r\n第0节=9:00:00\r\n第1节=9:10:00\r\n") << one;
    QTest::newRow("repeated key: the first counts") << gbk(u"[星期1]\r\n第0节=7:30:00\r\n第0节=9:00:00\r\n") << one;
    QTest::newRow("text after the time") << gbk(u"[星期1]\r\n第0节=7:30:00 ; bell\r\n") << Entries();
    QTest::newRow("hour out of range") << gbk(u"[星期1]\r\n第0节=25:00:00\r\n") << Entries();
    QTest::newRow("not a time") << gbk(u"[星期1]\r\n第0节=abc\r\n") << Entries();
    QTest::newRow("empty value") << gbk(u"[星期1]\r\n第0节=\r\n") << Entries();
    QTest::newRow("key without equals sign") << gbk(u"[星期1]\r\n第0节\r\n") << Entries();
    QTest::newRow("hours and minutes") << gbk(u"[星期1]\r\n第0节=8:45\r\n") << Entries{{1, 0, QTime(8, 45)}};
    QTest::newRow("spaces inside the time") << gbk(u"[星期1]\r\n第0节=8 : 45 :0\r\n") << Entries{{1, 0, QTime(8, 45)}};
    QTest::newRow("every row and column")
        << gbk(u"[星期0]\r\n第11节=1:00:00\r\n[星期6]\r\n第0节=2:00:00\r\n第11节=3:00:00\r\n")
        << Entries{{0, 11, QTime(1, 0)}, {6, 0, QTime(2, 0)}, {6, 11, QTime(3, 0)}};
    QTest::newRow("names match whole")
        << gbk(u"[星期01]\r\n第0节=1:00:00\r\n[星期1]\r\n第00节=2:00:00\r\n第0节 x=3:00:00\r\n[星期7]\r\n第0节=4:00:00\r\n")
        << Entries();
    QTest::newRow("keys before the first header") << gbk(u"第0节=7:30:00\r\n[星期1]\r\n") << Entries();
    QTest::newRow("header with text after it") << gbk(u"[星期1] ; Monday\r\n第0节=7:30:00\r\n") << one;
    QTest::newRow("CR-only line endings") << gbk(u"[星期1]\r第0节=7:30:00\r第1节=8:00:00") << Entries{{1, 0, QTime(7, 30)}, {1, 1, QTime(8, 0)}};
    QTest::newRow("LF-only line endings") << gbk(u"[星期1]\n第0节=7:30:00\n") << one;
    QTest::newRow("foreign header with a trail ] in its name") << "[\x81]" + gbk(u"星期1]\r\n第0节=7:30:00\r\n") << Entries();
    QTest::newRow("trail ] after our header's close")
        << gbk(u"[星期1]") + "\x81]\r\n" + gbk(u"第0节=7:30:00\r\n") << one;
    QTest::newRow("our names in UTF-8 inside a GBK file")
        << QByteArray("; \xFF\r\n") + QStringLiteral("[星期1]\r\n第0节=7:30:00\r\n").toUtf8() << Entries();
}

void tst_ScheduleFile::reading()
{
    QFETCH(QByteArray, file);
    QFETCH(Entries, entries);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(path, file));
    COMPARE_SCHEDULE(loadSchedule(path), lateExcept(entries));
    QCOMPARE(readFile(path), file);
}

void tst_ScheduleFile::noFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    COMPARE_SCHEDULE(loadSchedule(path), builtinSchedule());
    COMPARE_SCHEDULE(loadSchedule(dir.filePath(QStringLiteral("missing/Kavrel.ini"))), builtinSchedule());
    QVERIFY(folderEntries(dir.path()).isEmpty());
}

void tst_ScheduleFile::pathIsFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Kavrel.ini")));

    COMPARE_SCHEDULE(loadSchedule(path), allLate());
    std::optional<QString> message;
    try {
        saveSchedule(path, distinctSchedule());
    } catch (const WriteError &error) {
        message = error.message();
    }
    QVERIFY2(message, "saved over a folder");
    QCOMPARE(*message, messageFor(path));
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(folderEntries(path).isEmpty());
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
}

// A pipe at the path must not hold the program up waiting for data.
void tst_ScheduleFile::pipeReadsAsEmpty()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    COMPARE_SCHEDULE(loadSchedule(path), allLate());
#else
    QSKIP("Named pipes in the file system are a Unix matter");
#endif
}

void tst_ScheduleFile::unreadableFileReadsAsEmpty()
{
#ifdef Q_OS_UNIX
    if (m_root)
        QSKIP("Root reads any file, whatever its permissions");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(path, gbk(u"[星期1]\r\n第0节=7:30:00\r\n")));
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
    COMPARE_SCHEDULE(loadSchedule(path), allLate());
#else
    QSKIP("Files cannot be made unreadable through permissions here");
#endif
}

void tst_ScheduleFile::checkPreserved(const QByteArray &before, const QByteArray &after, Profile::Encoding encoding,
                                      const QByteArray &eol)
{
    const QByteArray keyStart = inEncoding(encoding, u"第");
    const QByteArray space = inEncoding(encoding, u" ");
    const QByteArray tab = inEncoding(encoding, u"\t");
    const auto isKey = [&](QByteArray line) {
        while (line.startsWith(space) || line.startsWith(tab))
            line.remove(0, space.size());
        return line.startsWith(keyStart);
    };
    QList<QByteArray> ourHeaders;
    for (int row = 0; row < kWeekdays; ++row)
        ourHeaders << inEncoding(encoding, QString(QChar(u'[') + sectionName(row) + QChar(u']')));

    // Which lines of before are ours: key lines in the first of our sections.
    const QList<QByteArray> old = splitLines(before, eol);
    QList<bool> ours;
    QList<QByteArray> seen;
    bool inOurs = false;
    for (const QByteArray &line : old) {
        if (line.startsWith(inEncoding(encoding, u"["))) {
            inOurs = ourHeaders.contains(line) && !seen.contains(line);
            seen << line;
            ours << false;
        } else {
            ours << (inOurs && isKey(line));
        }
    }

    const QList<QByteArray> now = splitLines(after, eol);
    const auto isOurs = [&](const QByteArray &line) { return isKey(line) || ourHeaders.contains(line); };
    qsizetype next = 0;
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (ours.at(i))
            continue;
        const qsizetype found = now.indexOf(old.at(i), next);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("line %1 is gone or out of order").arg(i + 1)));
        for (qsizetype j = next; j < found; ++j)
            QVERIFY2(isOurs(now.at(j)), qPrintable(QStringLiteral("line %1 of the saved file is new").arg(j + 1)));
        next = found + 1;
    }
    for (qsizetype j = next; j < now.size(); ++j)
        QVERIFY2(isOurs(now.at(j)), qPrintable(QStringLiteral("line %1 of the saved file is new").arg(j + 1)));
}

// The fixture has comments, blank lines between sections, a foreign section,
// a foreign key among ours, a GBK trail byte ']' in a foreign header, a
// repeated section of ours, and no final line ending.
void tst_ScheduleFile::preservation()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray original = readFile(fixture("preserve.ini"));
    QVERIFY(writeFile(path, original));

    COMPARE_SCHEDULE(loadSchedule(path), lateExcept({{0, 0, QTime(8, 0)},
                                                     {0, 1, QTime(8, 50)},
                                                     {1, 0, QTime(7, 30)},
                                                     {2, 0, QTime(9, 0)},
                                                     {2, 5, QTime(13, 0)},
                                                     {4, 11, QTime(22, 0)}}));
    saveSchedule(path, distinctSchedule());
    const QByteArray saved = readFile(path);
    checkPreserved(original, saved, Profile::Encoding::Gbk, "\r\n");
    if (QTest::currentTestFailed())
        return;
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());

    // Where the new keys went: after the last key line of a section, even
    // with blank lines after it; right after the header of an empty one.
    const QList<QByteArray> lines = splitLines(saved, "\r\n");
    const QList<QByteArray> old = splitLines(original, "\r\n");
    const qsizetype note = lines.indexOf(old.at(7)); // 备注=… in [星期0]
    QVERIFY(note > 0);
    QVERIFY(lines.at(note + 1).startsWith(gbk(u"第2节=")));
    const qsizetype empty = lines.indexOf(gbk(u"[星期3]"));
    QVERIFY(empty > 0);
    QCOMPARE(lines.at(empty + 1), gbk(u"第0节=7:24:03"));
    // The missing sections follow the last line, after the line ending it lacked.
    QVERIFY(saved.contains(QByteArray(old.constLast() + "\r\n" + gbk(u"[星期5]\r\n第0节=7:40:05\r\n"))));
    QVERIFY(saved.endsWith(gbk(u"第11节=18:59:06\r\n")));
}

void tst_ScheduleFile::encodings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Profile::Encoding>("encoding");
    QTest::addColumn<QByteArray>("bom");
    QTest::addColumn<QString>("eol");

    using E = Profile::Encoding;
    QTest::newRow("UTF-8 without BOM, CR LF") << fixture("utf8.ini") << E::Utf8 << QByteArray() << QStringLiteral("\r\n");
    QTest::newRow("UTF-8 with BOM, LF, broken sequence")
        << fixture("utf8-bom.ini") << E::Utf8 << QByteArray("\xEF\xBB\xBF") << QStringLiteral("\n");
    QTest::newRow("UTF-16LE with BOM, CR LF, lone surrogate")
        << fixture("utf16le.ini") << E::Utf16LE << QByteArray("\xFF\xFE") << QStringLiteral("\r\n");
    QTest::newRow("UTF-16BE with BOM, CR LF, lone surrogate, no final line ending")
        << fixture("utf16be.ini") << E::Utf16BE << QByteArray("\xFE\xFF") << QStringLiteral("\r\n");
    QTest::newRow("GBK, LF, lone byte") << fixture("gbk-lf.ini") << E::Gbk << QByteArray() << QStringLiteral("\n");
}

// Each fixture holds [星期1] 第0节=7:30:00 and [星期6] 第11节=21:00:00 among
// foreign lines; a save keeps its encoding, BOM and line endings.
void tst_ScheduleFile::encodings()
{
    QFETCH(QString, file);
    QFETCH(Profile::Encoding, encoding);
    QFETCH(QByteArray, bom);
    QFETCH(QString, eol);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray original = readFile(file);
    QVERIFY(writeFile(path, original));
    COMPARE_SCHEDULE(loadSchedule(path), lateExcept({{1, 0, QTime(7, 30)}, {6, 11, QTime(21, 0)}}));

    saveSchedule(path, distinctSchedule());
    const QByteArray saved = readFile(path);
    QVERIFY(saved.startsWith(bom));
    checkPreserved(original.mid(bom.size()), saved.mid(bom.size()), encoding, inEncoding(encoding, eol));
    if (QTest::currentTestFailed())
        return;

    // Line breaks are ASCII in GBK and UTF-8, so Latin-1 shows them as they are.
    QString text;
    if (encoding == Profile::Encoding::Utf16LE)
        text = fromUtf16(saved.mid(bom.size()));
    else if (encoding == Profile::Encoding::Utf16BE)
        text = fromUtf16(saved.mid(bom.size()), true);
    else
        text = QString::fromLatin1(saved);
    const qsizetype pairs = text.count(QStringLiteral("\r\n"));
    const qsizetype crs = text.count(u'\r') - pairs;
    const qsizetype lfs = text.count(u'\n') - pairs;
    QVERIFY(pairs + crs + lfs > 0);
    QCOMPARE(pairs == 0 ? (crs == 0 ? QStringLiteral("\n") : lfs == 0 ? QStringLiteral("\r") : QStringLiteral("mixed"))
                        : (crs == 0 && lfs == 0 ? QStringLiteral("\r\n") : QStringLiteral("mixed")),
             eol);
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());
}

namespace {

// Qt's permissions for a Unix mode such as 0644, the user's the owner's.
QFileDevice::Permissions permissionsOf(int mode)
{
    const int owner = (mode >> 6) & 7;
    return QFileDevice::Permissions(QFlag((owner << 12) | (owner << 8) | (((mode >> 3) & 7) << 4) | (mode & 7)));
}

} // namespace

void tst_ScheduleFile::permissionsKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0604, not what a new file gets") << 0604;
    QTest::newRow("0664, group-writable") << 0664;
    QTest::newRow("0444, saved by root") << 0444;
}

// The file keeps its mode; saved by root, its owner and group as well.
void tst_ScheduleFile::permissionsKept()
{
    QFETCH(int, mode);
    const bool readOnly = (mode & 0200) == 0;
    if (readOnly && !m_root)
        QSKIP("Only root may save over a read-only file");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(path, gbk(u"[星期1]\r\n第0节=7:30:00\r\n")));
    QVERIFY(QFile::setPermissions(path, permissionsOf(mode)));
    const QFileDevice::Permissions before = QFileInfo(path).permissions();
#ifdef Q_OS_UNIX
    // Ids no account needs to have.
    constexpr uid_t kOwner = 1001;
    constexpr gid_t kGroup = 2000;
    const QByteArray name = QFile::encodeName(path);
    if (m_root)
        QCOMPARE(chown(name.constData(), kOwner, kGroup), 0);
#endif

    saveSchedule(path, distinctSchedule());
    QCOMPARE(QFileInfo(path).permissions(), before);
#ifdef Q_OS_UNIX
    struct stat status;
    QCOMPARE(stat(name.constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), mode);
    if (m_root) {
        QCOMPARE(status.st_uid, kOwner);
        QCOMPARE(status.st_gid, kGroup);
    }
#endif
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());
}

void tst_ScheduleFile::groupFolderSaves_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::newRow("setgid group folder, 2775") << 02775;
    QTest::newRow("group folder without setgid, 0775") << 0775;
}

// Two teachers of one group, neither the file's owner, save in turn in the
// group's folder: each save succeeds and leaves the file group-writable in
// the group, so the other's next save succeeds too.
void tst_ScheduleFile::groupFolderSaves()
{
    QFETCH(int, folderMode);
#ifdef Q_OS_UNIX
    if (!m_root)
        QSKIP("Saving as two users of one group takes root (setpriv)");
    if (!m_nobodySkip.isEmpty())
        QSKIP(qPrintable(m_nobodySkip));
    constexpr gid_t kTeachers = 2000;
    const uid_t teachers[] = {1001, 1002};

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), permissionsOf(0755)));
    const QString folder = dir.filePath(QStringLiteral("teachers"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("teachers")));
    QCOMPARE(chown(QFile::encodeName(folder).constData(), 0, kTeachers), 0);
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const QString path = folder + QStringLiteral("/Kavrel.ini");
    saveSchedule(path, builtinSchedule());
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(chown(name.constData(), 0, kTeachers), 0);
    QCOMPARE(chmod(name.constData(), 0664), 0);

    constexpr int kTurns = 4;
    for (int turn = 0; turn < kTurns; ++turn) {
        const QString uid = QString::number(teachers[turn % 2]);
        int exitCode = -1;
        QString output;
        QVERIFY(runHelper({QStringLiteral("--reuid=") + uid, QStringLiteral("--regid=") + uid,
                           QStringLiteral("--groups=%1").arg(kTeachers)},
                          {QStringLiteral("--count"), path, QStringLiteral("3"), QStringLiteral("1")}, &exitCode,
                          &output));
        QVERIFY2(exitCode == 0, qPrintable(QStringLiteral("turn %1, user %2: %3").arg(turn).arg(uid, output)));
        struct stat status;
        QCOMPARE(stat(name.constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0664));
        QCOMPARE(status.st_gid, kTeachers);
    }
    QCOMPARE(loadSchedule(path)[3][0], builtinSchedule()[3][0].addSecs(kTurns));
    QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("Kavrel.ini")});
#else
    Q_UNUSED(folderMode);
    QSKIP("Owners, groups and setgid folders are a Unix matter");
#endif
}

namespace {
enum class Blocker { ReadOnlyFile, ReadOnlyFolder, ReadOnlyFolderWithoutFile, UnreadableFile };
}
Q_DECLARE_METATYPE(Blocker)

void tst_ScheduleFile::failedSaveKeepsFile_data()
{
    QTest::addColumn<Blocker>("blocker");
    QTest::newRow("read-only file in a writable folder") << Blocker::ReadOnlyFile;
    QTest::newRow("writable file in a read-only folder") << Blocker::ReadOnlyFolder;
    QTest::newRow("no file in a read-only folder") << Blocker::ReadOnlyFolderWithoutFile;
    QTest::newRow("unreadable file in a writable folder") << Blocker::UnreadableFile;
}

// The save runs in a helper process: as root this test would write through
// any permission, so the helper runs as user nobody then.
void tst_ScheduleFile::failedSaveKeepsFile()
{
    QFETCH(Blocker, blocker);
#ifndef Q_OS_UNIX
    if (blocker != Blocker::ReadOnlyFile)
        QSKIP("Only a file's read-only flag can be set portably here");
#endif
    if (!m_nobodySkip.isEmpty())
        QSKIP(qPrintable(m_nobodySkip));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("school"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("school")));
    const QString path = folder + QStringLiteral("/Kavrel.ini");
    const bool hasFile = blocker != Blocker::ReadOnlyFolderWithoutFile;
    const QByteArray original = readFile(fixture("preserve.ini"));
    if (hasFile)
        QVERIFY(writeFile(path, original));

    using P = QFileDevice;
    const P::Permissions all = P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadUser | P::WriteUser | P::ExeUser;
    const P::Permissions open = all | P::ReadGroup | P::ExeGroup | P::ReadOther | P::ExeOther;   // 0755
    const P::Permissions readOnly = open & ~(P::WriteOwner | P::WriteUser);                       // 0555
    const P::Permissions fileWritable = P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther; // 0644
    P::Permissions fileMode = fileWritable;
    if (blocker == Blocker::ReadOnlyFile)
        fileMode = P::ReadOwner | P::ReadGroup | P::ReadOther; // 0444
    else if (blocker == Blocker::UnreadableFile)
        fileMode = P::WriteOwner;                              // 0200
    const bool folderWritable = blocker == Blocker::ReadOnlyFile || blocker == Blocker::UnreadableFile;

    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, open);
        if (hasFile)
            QFile::setPermissions(path, fileWritable);
    });
#ifdef Q_OS_UNIX
    if (m_root) {
        // nobody may pass through the temporary folder; the folder below
        // belongs to nobody when it is to be writable, to root when not, and
        // the file always belongs to nobody, so only its mode or the folder
        // stops the save.
        QVERIFY(QFile::setPermissions(dir.path(), open));
        if (folderWritable)
            QCOMPARE(chown(QFile::encodeName(folder).constData(), m_nobodyUid, m_nobodyGid), 0);
        if (hasFile)
            QCOMPARE(chown(QFile::encodeName(path).constData(), m_nobodyUid, m_nobodyGid), 0);
    }
#endif
    QVERIFY(QFile::setPermissions(folder, folderWritable ? open : readOnly));
    if (hasFile)
        QVERIFY(QFile::setPermissions(path, fileMode));

    int exitCode = -1;
    QString output;
    QVERIFY(runSaveHelper(path, &exitCode, &output));
    QCOMPARE(output, messageFor(path));
    QCOMPARE(exitCode, 1);

    if (folderWritable) {
        // The same user can save beside it: the folder alone would not have
        // stopped the save.
        const QString beside = folder + QStringLiteral("/beside.ini");
        QVERIFY(runSaveHelper(beside, &exitCode, &output));
        QCOMPARE(exitCode, 0);
        QVERIFY(QFile::remove(beside));
    }
    QVERIFY(QFile::setPermissions(folder, open));
    if (hasFile) {
        QVERIFY(QFile::setPermissions(path, fileWritable));
        QCOMPARE(readFile(path), original);
        QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("Kavrel.ini")});
    } else {
        QVERIFY(folderEntries(folder).isEmpty());
    }
}

void tst_ScheduleFile::failedFlushKeepsFile_data()
{
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<bool>("programValue");
    QTest::newRow("a week over a file") << true << false;
    QTest::newRow("a week, no file yet") << false << false;
    QTest::newRow("a program value over a file") << true << true;
}

// A disk that takes the bytes and fails to write them back: the flush
// before the rename fails, and the save with it, the file as it was.
void tst_ScheduleFile::failedFlushKeepsFile()
{
    QFETCH(bool, hasFile);
    QFETCH(bool, programValue);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray original = readFile(fixture("preserve.ini"));
    if (hasFile)
        QVERIFY(writeFile(path, original));
    FileStamp seen;
    loadSchedule(path, &seen);
    const FileStamp before = seen;
    const auto save = [&] {
        if (programValue)
            saveProgramValue(path, builtinSchedule(), bellOffsetKey(), u"+5", &seen);
        else
            saveSchedule(path, distinctSchedule(), &seen, 1);
    };

    setFlushStepForTesting([](QFileDevice &) { return false; });
    const auto restore = qScopeGuard([] { setFlushStepForTesting(nullptr); });
    std::optional<QString> message;
    try {
        save();
    } catch (const WriteError &error) {
        message = error.message();
    }
    QVERIFY2(message, "a save whose flush failed claimed success");
    QCOMPARE(*message, messageFor(path));
    QCOMPARE(seen, before);
    if (hasFile) {
        QCOMPARE(readFile(path), original);
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
    } else {
        QVERIFY(folderEntries(dir.path()).isEmpty());
    }

    setFlushStepForTesting(nullptr);
    save();
    QVERIFY(seen != before);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
}

// The failing disk itself, where this machine can make one: an ext2 image on
// a loop device whose backing file lives on a tmpfs of 3 MiB. Once the tmpfs
// is full, writes into the image's page cache still succeed; only writing
// them back fails, where they go to blocks the tmpfs does not hold yet.
void tst_ScheduleFile::writeBackFailureKeepsFile()
{
#ifdef Q_OS_LINUX
    if (!m_root)
        QSKIP("Loop devices and mounts take root");
    QStringList tools{QStringLiteral("mount"), QStringLiteral("umount"), QStringLiteral("losetup"),
                      QStringLiteral("mkfs.ext2"), QStringLiteral("fstrim")};
    for (QString &tool : tools) {
        QString found = QStandardPaths::findExecutable(tool);
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (found.isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed (util-linux, e2fsprogs)")));
        tool = found;
    }
    const auto run = [](const QString &program, const QStringList &arguments, QString *output = nullptr) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return ok;
    };

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString backing = dir.filePath(QStringLiteral("backing"));
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("backing")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("disk")));
    bool backingMounted = false;
    bool diskMounted = false;
    QString device;
    const auto cleanup = qScopeGuard([&] {
        if (diskMounted && !run(tools[1], {disk}))
            run(tools[1], {QStringLiteral("-l"), disk});
        if (!device.isEmpty())
            run(tools[2], {QStringLiteral("-d"), device});
        if (backingMounted && !run(tools[1], {backing}))
            run(tools[1], {QStringLiteral("-l"), backing});
    });
    QString output;
    if (!run(tools[0], {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=3m"),
                        QStringLiteral("kavrel-test"), backing},
             &output))
        QSKIP(qPrintable(QStringLiteral("Cannot mount a tmpfs here: ") + output));
    backingMounted = true;
    const QString image = backing + QStringLiteral("/ext2.img");
    QVERIFY(QFile(image).open(QIODevice::WriteOnly));
    QVERIFY(QFile::resize(image, 2 * 1024 * 1024));
    // Blocks of the tmpfs page size, so that no new block shares a page with
    // one written before.
    QVERIFY2(run(tools[3], {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"), QStringLiteral("4096"), image}, &output),
             qPrintable(output));
    if (!run(tools[2], {QStringLiteral("--find"), QStringLiteral("--show"), image}, &output))
        QSKIP(qPrintable(QStringLiteral("No loop device to be had: ") + output));
    device = output;
    if (!run(tools[0], {device, disk}, &output))
        QSKIP(qPrintable(QStringLiteral("Cannot mount an ext2 loop device here: ") + output));
    diskMounted = true;

    const QString path = disk + QStringLiteral("/Kavrel.ini");
    saveSchedule(path, builtinSchedule());
    const QByteArray original = readFile(path);
    // The blocks the save freed (its lock's) would still be backed by the
    // tmpfs, and a new file written there would reach the disk: freed blocks
    // become holes again.
    if (!run(tools[4], {disk}, &output))
        QSKIP(qPrintable(QStringLiteral("Cannot trim the ext2 loop device here: ") + output));

    // The tmpfs full to the last page.
    const QString fillerPath = backing + QStringLiteral("/filler");
    {
        QFile filler(fillerPath);
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, '\0');
        while (filler.write(block) == block.size()) {
        }
    }
    std::optional<QString> message;
    try {
        saveSchedule(path, distinctSchedule());
    } catch (const WriteError &error) {
        message = error.message();
    }
    QVERIFY(QFile::remove(fillerPath));
    QVERIFY2(message, "a save the disk could not write back claimed success");
    QCOMPARE(*message, messageFor(path));
    QCOMPARE(folderEntries(disk), (QStringList{QStringLiteral("Kavrel.ini"), QStringLiteral("lost+found")}));

    // What the disk holds, not what the page cache does.
    QVERIFY2(run(tools[1], {disk}, &output), qPrintable(output));
    diskMounted = false;
    QVERIFY2(run(tools[0], {device, disk}, &output), qPrintable(output));
    diskMounted = true;
    QCOMPARE(readFile(path), original);
    COMPARE_SCHEDULE(loadSchedule(path), builtinSchedule());
#else
    QSKIP("Loop devices are a Linux matter");
#endif
}

// Two programs saving different weekdays over and over, as 保存 does: each
// reads the file, adds a second to its weekday's first period end and saves.
// A save that raced the other's would take back the other's last second.
void tst_ScheduleFile::twoProgramsSaving()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    saveSchedule(path, builtinSchedule());

    constexpr int kRounds = 300;
    const int rows[] = {1, 2};
    QProcess helpers[2];
    for (int k = 0; k < 2; ++k) {
        helpers[k].start(QStringLiteral(KAVREL_SAVEHELPER),
                         {QStringLiteral("--count"), path, QString::number(rows[k]), QString::number(kRounds)});
    }
    for (int k = 0; k < 2; ++k) {
        QVERIFY(helpers[k].waitForFinished(-1));
        QCOMPARE(helpers[k].exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(helpers[k].readAllStandardOutput()), QString());
        QCOMPARE(helpers[k].exitCode(), 0);
    }
    Schedule expected = builtinSchedule();
    for (const int row : rows)
        expected[row][0] = expected[row][0].addSecs(kRounds);
    COMPARE_SCHEDULE(loadSchedule(path), expected);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
}

void tst_ScheduleFile::busyAndStaleLocks_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("the holder running") << false;
#ifdef Q_OS_UNIX
    QTest::newRow("the holder frozen (SIGSTOP) in its save") << true;
#endif
}

// A save waits for another program's and, after kLockWaitMs, gives up
// without touching the file, also while that program is frozen; the lock of
// a program that was killed is taken over at once.
void tst_ScheduleFile::busyAndStaleLocks()
{
    QFETCH(bool, frozen);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray original = readFile(fixture("preserve.ini"));
    QVERIFY(writeFile(path, original));

    QProcess holder;
    holder.start(QStringLiteral(KAVREL_SAVEHELPER), {QStringLiteral("--hold"), path});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
#ifdef Q_OS_UNIX
    if (frozen)
        QCOMPARE(::kill(pid_t(holder.processId()), SIGSTOP), 0);
#endif

    QElapsedTimer waited;
    waited.start();
    std::optional<QString> message;
    try {
        saveSchedule(path, distinctSchedule());
    } catch (const WriteError &error) {
        message = error.message();
    }
    QVERIFY2(message, "saved while another program held the lock");
    QVERIFY(waited.elapsed() >= kLockWaitMs);
    QCOMPARE(*message, messageFor(path));
    QCOMPARE(readFile(path), original);

    holder.kill();
    QVERIFY(holder.waitForFinished(-1));
    QVERIFY(QFileInfo::exists(saveLockPath(path)));
    waited.restart();
    saveSchedule(path, distinctSchedule());
    QVERIFY(waited.elapsed() < 1000);
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
}

// A save whose waiter has given up on it (stop says so) starts no rename:
// the file stays as it was, nothing is left beside it, and the next save
// goes through.
void tst_ScheduleFile::givenUpSaveStartsNoRename()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray original = readFile(fixture("preserve.ini"));
    QVERIFY(writeFile(path, original));

    // Given up while the new bytes reach the disk, the step a hung share
    // holds longest.
    static std::atomic<bool> givenUp {false};
    givenUp = false;
    setFlushStepForTesting([](QFileDevice &file) {
        givenUp = true;
        return flushToDisk(file);
    });
    const auto restore = qScopeGuard([] { setFlushStepForTesting(nullptr); });
    std::optional<QString> message;
    try {
        rewriteFile(path, [](const std::optional<QByteArray> &) { return QByteArray("[星期1]\r\n第0节=7:00:00\r\n"); },
                    [] { return givenUp.load(); });
    } catch (const WriteError &error) {
        message = error.message();
    }
    QVERIFY2(message, "a save given up on was renamed into place");
    QCOMPARE(*message, messageFor(path));
    QCOMPARE(readFile(path), original);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});

    setFlushStepForTesting(nullptr);
    saveSchedule(path, distinctSchedule());
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());
}

// Someone renames the file away and back while a save holds the lock (an
// office tidying the share): the save still lands whole, and neither the
// lock nor a temporary file stays.
void tst_ScheduleFile::fileRenamedAwayAndBackDuringSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    static QString path;
    path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(path, readFile(fixture("preserve.ini"))));

    setFlushStepForTesting([](QFileDevice &file) {
        const QString away = path + QStringLiteral(".away");
        return QFile::rename(path, away) && QFile::rename(away, path) && flushToDisk(file);
    });
    const auto restore = qScopeGuard([] { setFlushStepForTesting(nullptr); });
    saveSchedule(path, distinctSchedule());
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
}

void tst_ScheduleFile::resultOverLimitIsRefused_data()
{
    QTest::addColumn<bool>("programValue");
    QTest::newRow("保存 of a week") << false;
    QTest::newRow("a menu write") << true;
}

// A file just under the size limit that a save would take over it: the save
// is refused and the file kept, so that it still reads at the next start.
void tst_ScheduleFile::resultOverLimitIsRefused()
{
    QFETCH(bool, programValue);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray head = gbk(u"[星期1]\r\n第0节=7:30:00\r\n");
    {
        // Sparse: it costs no disk.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(head), head.size());
        QVERIFY(file.resize(kMaxScheduleFileSize - 8));
    }
    const QByteArray before = readFile(path);

    std::optional<QString> message;
    try {
        if (programValue)
            saveProgramValue(path, builtinSchedule(), bellOffsetKey(), u"+5");
        else
            saveSchedule(path, distinctSchedule());
    } catch (const WriteError &error) {
        message = error.message();
    }
    QVERIFY2(message, "wrote a file over the size limit");
    QCOMPARE(*message, messageFor(path));
    QVERIFY(readFile(path) == before);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
    COMPARE_SCHEDULE(loadSchedule(path), lateExcept({{1, 0, QTime(7, 30)}}));
}

void tst_ScheduleFile::badInput_data()
{
    QTest::addColumn<QByteArray>("file");

    // Big enough to show a cost that grows faster than the file; how the cost
    // grows with size is the benchmark's to measure.
    constexpr qsizetype kBig = 1024 * 1024;
    constexpr qsizetype kMillion = 1000 * 1000;
    QRandomGenerator random(20260105);
    const auto noise = [&random](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        std::vector<quint32> words(size_t(size + 3) / 4);
        random.fillRange(words.data(), qsizetype(words.size()));
        std::memcpy(bytes.data(), words.data(), size_t(size));
        return bytes;
    };

    QByteArray many;
    many.reserve(kBig + 100);
    for (int i = 0; many.size() < kBig; ++i) {
        const QByteArray n = QByteArray::number(i);
        many += "[s" + n + "]\r\nk" + n + "=" + n + "\r\n";
        many += gbk(QStringLiteral("[星期%1]\r\n第%2节=%3:00:00\r\n").arg(i % 8).arg(i % 13).arg(i % 25));
    }
    QByteArray keys;
    keys.reserve(kBig + 100);
    keys += gbk(u"[星期3]\n");
    for (int i = 0; keys.size() < kBig; ++i)
        keys += "k" + QByteArray::number(i) + "=\n";
    QByteArray lead = gbk(u"[星期1]\r\n[");
    for (int i = 0; i < kMillion / 2; ++i)
        lead += "\x81]";

    QTest::newRow("1 MiB of sections and keys") << many;
    QTest::newRow("1 MiB of keys in one section of ours") << keys;
    QTest::newRow("1 MiB of random bytes") << noise(kBig);
    QTest::newRow("random bytes after a UTF-8 BOM") << QByteArray("\xEF\xBB\xBF") + noise(kMillion);
    QTest::newRow("random bytes after a UTF-16LE BOM") << QByteArray("\xFF\xFE") + noise(kMillion + 1);
    QTest::newRow("random bytes after a UTF-16BE BOM") << QByteArray("\xFE\xFF") + noise(kMillion + 1);
    QTest::newRow("one line of a million bytes") << QByteArray(kMillion, 'x');
    QTest::newRow("header of a million brackets") << "[" + QByteArray(kMillion, ']');
    QTest::newRow("value of a million bytes") << gbk(u"[星期1]\r\n第0节=") + QByteArray(kMillion, '8') + "\r\n";
    QTest::newRow("a key line of a million lead and trail bytes") << lead;
    QTest::newRow("a million NUL bytes") << QByteArray(kMillion, '\0');
    QTest::newRow("NUL bytes among our lines")
        << raw("\0[") + gbk(u"星期1") + raw("\0]\r\n") + gbk(u"[星期1]\0\r\n") + raw("\0") + gbk(u"第0节=7:30:00")
               + raw("\0\r\n\0=\0\r\n");
}

// Whatever the file held, what is read after a save is what was saved.
void tst_ScheduleFile::badInput()
{
    QFETCH(QByteArray, file);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(path, file));
    loadSchedule(path);
    saveSchedule(path, distinctSchedule());
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());
    Schedule other = distinctSchedule();
    other[1][0] = QTime(6, 0);
    saveSchedule(path, other);
    COMPARE_SCHEDULE(loadSchedule(path), other);
}

// Files as Windows' own profile functions read them: a NUL ends a name or a
// value, and ^Z, vertical tab and form feed are blanks wherever space and
// tab are. Damaged files (a zero-filled tail after a power cut, a DOS-era
// end-of-file mark) and their neighbours; each row's entries are what the
// platform reads, all others 23:59:00.
void tst_ScheduleFile::platformReading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Entries>("entries");

    const Entries sunday{{0, 0, QTime(8, 45)}};
    const Entries both{{0, 0, QTime(8, 45)}, {1, 0, QTime(7, 30)}};
    const QByteArray sun = gbk(u"[星期0]\r\n第0节=8:45:00\r\n");
    QTest::newRow("zero-filled tail right after a value")
        << QByteArray::fromHex("5bd0c7c6da305d0d0ab5da30bdda3d383a34353a303000") << sunday;
    QTest::newRow("zero-filled tail of 4 KiB after the last line")
        << gbk(u"[星期0]\r\n第0节=8:45:00\r\n[星期1]\r\n第0节=7:30:00\r\n") + QByteArray(4096, '\0') << both;
    QTest::newRow("zero-filled tail in the middle of the last line")
        << gbk(u"[星期0]\r\n第0节=8:45:00\r\n[星期1]\r\n第0节=7:3") + QByteArray(512, '\0')
        << Entries{{0, 0, QTime(8, 45)}, {1, 0, QTime(7, 3)}};
    QTest::newRow("NUL after a value, then text") << gbk(u"[星期0]\r\n第0节=8:45:00") + raw("\0 9:00:00\r\n") << sunday;
    QTest::newRow("NUL in a header") << gbk(u"[星期0") + raw("\0x]\r\n") + gbk(u"第0节=8:45:00\r\n") << sunday;
    QTest::newRow("NUL in a header hides no later section")
        << gbk(u"[星期0") + raw("\0]\r\n") + gbk(u"第0节=8:45:00\r\n[星期1]\r\n第0节=7:30:00\r\n") << both;
    QTest::newRow("NUL in a header makes a repeat of it no first")
        << gbk(u"[星期0") + raw("\0x]\r\n") + gbk(u"第0节=8:45:00\r\n[星期0]\r\n第0节=9:00:00\r\n") << sunday;
    QTest::newRow("NUL in a key name") << gbk(u"[星期0]\r\n第0节") + raw("\0=") + "8:45:00\r\n" << sunday;
    QTest::newRow("NUL in a key name, text behind it")
        << gbk(u"[星期0]\r\n第0节") + raw("\0x y=") + "8:45:00\r\n" << sunday;
    QTest::newRow("NUL cutting a key name short") << gbk(u"[星期0]\r\n第0") + raw("\0") + gbk(u"节=8:45:00\r\n")
                                                  << Entries();
    QTest::newRow("NUL right after the equals sign") << gbk(u"[星期0]\r\n第0节=") + raw("\0") + "8:45:00\r\n"
                                                     << Entries();
    QTest::newRow("NUL line between keys")
        << gbk(u"[星期0]\r\n第0节=8:45:00\r\n") + raw("\0\0\0\r\n") + gbk(u"第1节=9:40:00\r\n")
        << Entries{{0, 0, QTime(8, 45)}, {0, 1, QTime(9, 40)}};
    QTest::newRow("^Z after the last value")
        << QByteArray::fromHex("5bd0c7c6da365d0d0ab5da3131bdda3d31363a30303a30301a") << Entries{{6, 11, QTime(16, 0)}};
    QTest::newRow("^Z before a header") << sun + "\x1A" + gbk(u"[星期1]\r\n第0节=7:30:00\r\n") << both;
    QTest::newRow("form feed before a header") << sun + "\f" + gbk(u"[星期1]\r\n第0节=7:30:00\r\n") << both;
    QTest::newRow("vertical tab before a header") << sun + "\v" + gbk(u"[星期1]\r\n第0节=7:30:00\r\n") << both;
    QTest::newRow("^Z, vertical tab and form feed inside a header's brackets")
        << gbk(u"[\x1A\v星期0\f]\r\n第0节=8:45:00\r\n") << sunday;
    QTest::newRow("^Z, vertical tab and form feed around the equals sign")
        << gbk(u"[星期0]\r\n\f第0节\x1A=\v8:45:00\f\x1A\r\n") << sunday;
    QTest::newRow("another control character before a header is no blank")
        << sun + "\x1C" + gbk(u"[星期1]\r\n第0节=7:30:00\r\n") << sunday;
    QTest::newRow("another control character after a value is no blank")
        << gbk(u"[星期0]\r\n第0节=8:45:00\x1B\r\n") << Entries();
    // GBK 职 is D6 B0, which is also valid UTF-8.
    QTest::newRow("GBK that is valid UTF-8 by chance, with our names in GBK")
        << "; \xD6\xB0\r\n[\xD6\xB0]\r\n" + sun << sunday;
    QTest::newRow("GBK that is valid UTF-8 by chance, without our names")
        << QByteArray("; \xD6\xB0\xD4\xB1\r\n[\xD6\xB0]\r\nk=v\r\n") << Entries();
    QTest::newRow("UTF-8 without a BOM")
        << QStringLiteral("; 职员\r\n[星期0]\r\n第0节=8:45:00\r\n[星期1]\r\n第0节 = 7:30:00\x1A\r\n").toUtf8() << both;
    QTest::newRow("UTF-16LE NUL unit after a value")
        << "\xFF\xFE" + utf16(u"[星期0]\r\n第0节=8:45:00") + raw("\0\0x\0") << sunday;
}

void tst_ScheduleFile::platformReading()
{
    reading();
}

// Saves into the files above and their kind. A written value takes the rest
// of its line when a NUL hid that from reads, so that the platform reads the
// new value; every other byte stays. Each result reads back as the week saved.
void tst_ScheduleFile::platformSaves_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const Schedule w = distinctSchedule();
    QTest::newRow("zero-filled tail right after a value")
        << QByteArray::fromHex("5bd0c7c6da305d0d0ab5da30bdda3d383a34353a303000") << linesFrom(w, 0, 0);
    QTest::newRow("zero-filled tail of 4 KiB after the last line")
        << linesFrom(allLate(), 0, 0) + QByteArray(4096, '\0') << linesFrom(w, 0, 0) + QByteArray(4096, '\0');
    QTest::newRow("zero-filled tail in the middle of the last line")
        << linesFrom(allLate(), 0, 0).chopped(4) + QByteArray(512, '\0')
        << linesFrom(w, 0, 0).chopped(2);
    QTest::newRow("NUL after a value, then text")
        << gbk(u"[星期0]\r\n第0节=8:45:00") + raw("\0 9:00:00\r\n") + linesFrom(allLate(), 0, 1)
        << linesFrom(w, 0, 0);
    QTest::newRow("NUL in a header")
        << gbk(u"[星期0") + raw("\0x]\r\n") + gbk(u"第0节=8:45:00\r\n")
        << gbk(u"[星期0") + raw("\0x]\r\n") + gbk(u"第0节=") + timeText(w, 0, 0) + "\r\n" + linesFrom(w, 0, 1);
    QTest::newRow("NUL in a key name")
        << gbk(u"[星期0]\r\n第0节") + raw("\0x = ") + "8:45:00 \r\n"
        << gbk(u"[星期0]\r\n第0节") + raw("\0x = ") + timeText(w, 0, 0) + " \r\n" + linesFrom(w, 0, 1);
    QTest::newRow("NUL lines and foreign NUL values are kept")
        << gbk(u"[星期0]\r\n") + raw("\0\0\r\nx=\0y\r\n") + gbk(u"第0节=8:45:00\r\n")
        << gbk(u"[星期0]\r\n") + raw("\0\0\r\nx=\0y\r\n") + gbk(u"第0节=") + timeText(w, 0, 0) + "\r\n"
               + linesFrom(w, 0, 1);
    QTest::newRow("^Z after the last value")
        << linesFrom(allLate(), 0, 0).chopped(2) + "\x1A"
        << linesFrom(w, 0, 0).chopped(2) + "\x1A";
    QTest::newRow("^Z before a header")
        << linesFrom(allLate(), 0, 0).replace(gbk(u"[星期1]"), gbk(u"\x1A[星期1]"))
        << linesFrom(w, 0, 0).replace(gbk(u"[星期1]"), gbk(u"\x1A[星期1]"));
    QTest::newRow("form feed before a header, sections without keys")
        << gbk(u"[星期0]\r\n\f[星期1]\r\n")
        << gbk(u"[星期0]\r\n") + keyLines(w, 0) + gbk(u"\f[星期1]\r\n") + keyLines(w, 1) + linesFrom(w, 2, 0);
    QTest::newRow("^Z, vertical tab and form feed around the equals sign")
        << gbk(u"[星期0]\r\n\f第0节\x1A=\v8:45:00\f\x1A\r\n")
        << gbk(u"[星期0]\r\n\f第0节\x1A=\v") + timeText(w, 0, 0) + "\f\x1A\r\n" + linesFrom(w, 0, 1);
    QTest::newRow("GBK that is valid UTF-8 by chance")
        << QByteArray("; \xD6\xB0\xD4\xB1\r\n") << "; \xD6\xB0\xD4\xB1\r\n" + linesFrom(w, 0, 0);
    QTest::newRow("UTF-8 without a BOM")
        << QStringLiteral("; 职员\r\n").toUtf8() << QStringLiteral("; 职员\r\n").toUtf8() + linesFrom(w, 0, 0, Profile::Encoding::Utf8);
}

void tst_ScheduleFile::platformSaves()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(path, before));
    saveSchedule(path, distinctSchedule());
    QCOMPARE(readFile(path), after);
    COMPARE_SCHEDULE(loadSchedule(path), distinctSchedule());
    // The program's own lines are those of a new file.
    QCOMPARE(linesFrom(distinctSchedule(), 0, 0), readFile(fixture("created.ini")));
}

// A file size limit of one block, with the signal it raises ignored, stands
// in for a full disk: the write fails with EFBIG as it would with ENOSPC.
// Every real schedule is far below Qt's write buffer, so a buffered write
// would seem to succeed until the file is committed.
void tst_ScheduleFile::fullDiskKeepsFile()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray original = gbk(u"[星期1]\r\n第0节=7:30:00\r\n");
    QVERIFY(writeFile(path, original));

    QProcess helper;
    helper.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$1\""),
                                        QStringLiteral(KAVREL_SAVEHELPER), path});
    QVERIFY(helper.waitForFinished(-1));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()), messageFor(path));
    QCOMPARE(helper.exitCode(), 1);
    QCOMPARE(readFile(path), original);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});
#else
    QSKIP("File size limits are a Unix matter");
#endif
}

// Just over the limit and sparse, so that it costs no disk: a schedule at
// its start that would read if the file were read at all.
void tst_ScheduleFile::oversizedFileIsLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray head = gbk(u"[星期1]\r\n第0节=7:30:00\r\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(head), head.size());
        QVERIFY(file.resize(kMaxScheduleFileSize + 1));
    }

    FileStamp seen = FileStamp::of(head);
    COMPARE_SCHEDULE(loadSchedule(path, &seen), allLate());
    QCOMPARE(seen, FileStamp());
    std::optional<QString> message;
    try {
        saveSchedule(path, distinctSchedule());
    } catch (const WriteError &error) {
        message = error.message();
    }
    QVERIFY2(message, "rewrote a file over the size limit");
    QCOMPARE(*message, messageFor(path));
    QCOMPARE(QFileInfo(path).size(), kMaxScheduleFileSize + 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(head.size()), head);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("Kavrel.ini")});

    // At the limit the file still reads.
    file.close();
    QVERIFY(QFile::resize(path, kMaxScheduleFileSize));
    COMPARE_SCHEDULE(loadSchedule(path), lateExcept({{1, 0, QTime(7, 30)}}));
}

// Each save knows what it last read or wrote. When the file is no longer
// that, someone else changed it, and their rows win over all but the one
// being saved.
void tst_ScheduleFile::othersRowsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    saveSchedule(path, builtinSchedule());

    // Two programs on the same file, saving in turn.
    FileStamp a;
    FileStamp b;
    Schedule weekA = loadSchedule(path, &a);
    Schedule weekB = loadSchedule(path, &b);
    Schedule expected = builtinSchedule();

    // The file is as A read it: all of A's rows are written, not only the saved one.
    weekA[1][0] = QTime(7, 0);
    weekA[4][4] = QTime(12, 4);
    expected[1][0] = QTime(7, 0);
    expected[4][4] = QTime(12, 4);
    weekA = saveSchedule(path, weekA, &a, 1);
    COMPARE_SCHEDULE(weekA, expected);
    COMPARE_SCHEDULE(loadSchedule(path), expected);

    // B's file changed under it: only B's Tuesday is B's.
    weekB[2][0] = QTime(7, 10);
    weekB[4][4] = QTime(1, 0);
    expected[2][0] = QTime(7, 10);
    weekB = saveSchedule(path, weekB, &b, 2);
    COMPARE_SCHEDULE(weekB, expected);
    COMPARE_SCHEDULE(loadSchedule(path), expected);

    weekA[3][0] = QTime(7, 20);
    expected[3][0] = QTime(7, 20);
    weekA = saveSchedule(path, weekA, &a, 3);
    COMPARE_SCHEDULE(weekA, expected);
    COMPARE_SCHEDULE(loadSchedule(path), expected);

    // A save without a row is all the caller's.
    Schedule mine = distinctSchedule();
    COMPARE_SCHEDULE(saveSchedule(path, mine, &b), mine);
    COMPARE_SCHEDULE(loadSchedule(path), mine);

    // A file that is gone has nothing to keep.
    QVERIFY(QFile::remove(path));
    mine[0][0] = QTime(6, 0);
    COMPARE_SCHEDULE(saveSchedule(path, mine, &a, 0), mine);
    COMPARE_SCHEDULE(loadSchedule(path), mine);

    // A file made since there was none is someone else's.
    FileStamp none;
    COMPARE_SCHEDULE(loadSchedule(dir.filePath(QStringLiteral("none.ini")), &none), builtinSchedule());
    QCOMPARE(none, FileStamp());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("none.ini")), gbk(u"[星期5]\r\n第0节=6:30:00\r\n")));
    expected = builtinSchedule();
    for (int row = 0; row < kWeekdays; ++row) {
        if (row != 1)
            expected[row] = allLate()[row];
    }
    expected[5][0] = QTime(6, 30);
    COMPARE_SCHEDULE(saveSchedule(dir.filePath(QStringLiteral("none.ini")), builtinSchedule(), &none, 1), expected);
}

QTEST_GUILESS_MAIN(tst_ScheduleFile)
#include "tst_schedulefile.moc"
