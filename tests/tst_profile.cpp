// SPDX-License-Identifier: MIT
// The INI document on its own: how it reads names and values, where it puts
// what it writes, and that every byte it does not own comes out as it went in.
#include "platform.h"
#include "profile.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <thread>

namespace {

// The system's own GBK conversion: Qt's converter on Linux, code page 936 on
// Windows; a Qt built without ICU or iconv on Linux has none.
bool haveGbkConverter()
{
    // Empty input holds nothing that could fail to convert, so a missing result can only mean that
    // there is no converter. Tests that dereference a conversion result or expect converter output
    // ask this first and skip.
    return decodeGbk("").has_value();
}

// The order and types here must match what readRow streams. Found and value are separate columns
// because a key with an empty value and a missing key are different results: "k=" is found and
// reads as "".
void addReadColumns()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
}

// Passing std::nullopt as the value says that the lookup must find nothing, while u"" says that it
// finds an empty value. The views are turned into strings because the table keeps the row after
// this call has returned.
void readRow(const char *name, const QByteArray &file, QStringView section, QStringView key,
             std::optional<QStringView> value)
{
    QTest::newRow(name) << file << section.toString() << key.toString() << value.has_value()
                        << (value ? value->toString() : QString());
}

using Set = std::array<QStringView, 3>; // section, key, value

// The sets column holds section, key and value one after another in a flat list, so its length is
// a multiple of three. The tests that apply it walk it in steps of three.
void addWriteColumns()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("sets");
    QTest::addColumn<QByteArray>("after");
}

// Flattens the sets in the order given, which is the order in which they are applied. Two sets {s,
// k, 1} and {s, j, 2} become the six strings s, k, 1, s, j, 2.
void writeRow(const char *name, const QByteArray &before, std::initializer_list<Set> sets, const QByteArray &after)
{
    QStringList flat;
    for (const Set &set : sets) {
        for (QStringView part : set)
            flat << part.toString();
    }
    QTest::newRow(name) << before << flat << after;
}

} // namespace

// The encodings and detection tables carry Profile::Encoding in a column, which goes through Qt's
// meta type system. The macro belongs at global scope, so it stands after the unnamed namespace is
// closed.
Q_DECLARE_METATYPE(Profile::Encoding)

class tst_Profile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared. A slot ending in _data fills the table for
    // the slot of the same name, which then runs once per row; a slot without such a partner runs
    // once. The class has no fields, so the tests pass nothing to each other.
    void reading_data();
    void reading();
    void gbkLeadBytes_data();
    void gbkLeadBytes();
    void gbkTrailLettersKeepCase();
    void writing_data();
    void writing();
    void invalidBytesSurvive_data();
    void invalidBytesSurvive();
    void nulAndBlanksWriting_data();
    void nulAndBlanksWriting();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void encodings_data();
    void encodings();
    void detection_data();
    void detection();
    void nonAsciiValues_data();
    void nonAsciiValues();
    void untouchedDocumentIsIdentical_data();
    void untouchedDocumentIsIdentical();
    void copiesAreIndependent();
    void newDocument();
    void gbkTableMatchesConverter();
    void gbkReading_data();
    void gbkReading();
    void gbkWriting_data();
    void gbkWriting();
    void keyLines_data();
    void keyLines();
    void removeKeyLine_data();
    void removeKeyLine();
    void gbkFromTwoThreads();
};

void tst_Profile::reading_data()
{
    addReadColumns();
    readRow("plain key", "[s]\r\nk=v\r\n", u"s", u"k", u"v");
    readRow("blanks around names and value", "[  s  ]\r\n   k   =   v w   \r\n", u"s", u"k", u"v w");
    readRow("tabs around names and value", "[\ts\t]\r\n\tk\t=\tv\t\r\n", u"s", u"k", u"v");
    // Blanks are trimmed at the ends of a name but not taken out of its middle, so "k k" must not
    // answer to "kk".
    readRow("blank inside a name counts", "[s]\r\nk k=v\r\n", u"s", u"kk", std::nullopt);
    readRow("double quotes stripped", "[s]\r\nk=\"v w\"\r\n", u"s", u"k", u"v w");
    readRow("single quotes stripped", "[s]\r\nk='v'\r\n", u"s", u"k", u"v");
    readRow("quotes keep inner blanks", "[s]\r\nk=\" v \"\r\n", u"s", u"k", u" v ");
    readRow("blanks outside quotes dropped", "[s]\r\nk=  \"v\"  \r\n", u"s", u"k", u"v");
    readRow("empty quotes", "[s]\r\nk=\"\"\r\n", u"s", u"k", u"");
    // Quotes come off only as a pair of the same kind at both ends of the trimmed value.
    readRow("mismatched quotes kept", "[s]\r\nk=\"v'\r\n", u"s", u"k", u"\"v'");
    // A lone quote is both the first and the last character of its value. Comparing the two ends
    // alone would take it for a pair, so stripping needs at least two characters.
    readRow("lone quote kept", "[s]\r\nk=\"\r\n", u"s", u"k", u"\"");
    readRow("opening quote only kept", "[s]\r\nk=\"v\r\n", u"s", u"k", u"\"v");
    // The value starts with a quote but ends in b, so there is no pair around it and both quotes
    // stay.
    readRow("quoted text followed by more", "[s]\r\nk=\"a\" b\r\n", u"s", u"k", u"\"a\" b");
    readRow("section name any case", "[SeCtIoN]\r\nk=v\r\n", u"sEcTiOn", u"k", u"v");
    readRow("key name any case", "[s]\r\nKeY=v\r\n", u"s", u"kEy", u"v");
    readRow("value keeps its case", "[s]\r\nk=VaLuE\r\n", u"s", u"k", u"VaLuE");
    // Only ASCII letters fold. C3 89 is É in UTF-8 and must not match é. The BOM is needed here: a
    // two-byte sequence alone does not make a document UTF-8, as the detection table shows.
    readRow("non-ASCII letters keep case", "\xEF\xBB\xBF[\xC3\x89]\r\nk=v\r\n", u"é", u"k", std::nullopt);
    readRow("first of repeated sections wins", "[s]\r\nk=1\r\n[s]\r\nk=2\r\n", u"s", u"k", u"1");
    // The first section of a name is the whole of that section for lookups. A key missing from it
    // is not looked for in a later section of the same name, even though j stands there.
    readRow("repeated section not searched", "[s]\r\nk=1\r\n[s]\r\nj=2\r\n", u"s", u"j", std::nullopt);
    readRow("repeated section in other case not searched", "[S]\r\nk=1\r\n[s]\r\nj=2\r\n", u"s", u"j",
            std::nullopt);
    readRow("first of repeated keys wins", "[s]\r\nk=1\r\nK=2\r\n", u"s", u"k", u"1");
    readRow("text after the value is part of it", gbk(u"[星期1]\r\n第0节=8:45:00 ; note\r\n"), u"星期1",
            u"第0节", u"8:45:00 ; note");
    // A line with a name and no equals sign counts as a key that is present with an empty value,
    // unlike a key that has no line.
    readRow("key without equals sign", "[s]\r\nk\r\n", u"s", u"k", u"");
    readRow("nothing after equals sign", "[s]\r\nk=\r\n", u"s", u"k", u"");
    readRow("only blanks after equals sign", "[s]\r\nk=  \t \r\n", u"s", u"k", u"");
    readRow("value holding equals signs", "[s]\r\nk==a=b\r\n", u"s", u"k", u"=a=b");
    readRow("empty key name", "[s]\r\n=v\r\n", u"s", u"", u"v");
    // The blank between the brackets is trimmed away, which leaves a real section whose name is
    // the empty string.
    readRow("empty section name", "[ ]\r\nk=v\r\n", u"", u"k", u"v");
    readRow("comment line", "[s]\r\n;k=v\r\n", u"s", u";k", std::nullopt);
    readRow("indented comment line", "[s]\r\n  ;k=v\r\n", u"s", u";k", std::nullopt);
    readRow("semicolon later in a name", "[s]\r\nk;x=v\r\n", u"s", u"k;x", u"v");
    readRow("key before the first header", "k=v\r\n[s]\r\n", u"s", u"k", std::nullopt);
    // The empty section name belongs to a header such as "[ ]". Lines ahead of the first header
    // must not be reachable through it, or they would mix with such a section.
    readRow("key before the first header has no section", "k=v\r\n[s]\r\n", u"", u"k", std::nullopt);
    readRow("text after a header", "[s] ; about s\r\nk=v\r\n", u"s", u"k", u"v");
    // The name ends at the last ] on the line, so "[s]x]" is the section "s]x". In the row before
    // this one no further ] follows the close, and the text after it is ignored.
    readRow("header name runs to the last bracket", "[s]x]\r\nk=v\r\n", u"s]x", u"k", u"v");
    readRow("header name is not cut at the first bracket", "[s]x]\r\nk=v\r\n", u"s", u"k", std::nullopt);
    readRow("indented header", "  [s]\r\nk=v\r\n", u"s", u"k", u"v");
    // Without a ] the line opens no section, so the section s goes on and k after it still belongs
    // to s. The next two rows look at the same kind of line from the other side: there is no
    // section t, and "[t" is a key name.
    readRow("bracket line without a close is a key line", "[s]\r\n[t\r\nk=v\r\n", u"s", u"k", u"v");
    readRow("bracket line without a close starts no section", "[s]\r\n[t\r\nk=v\r\n", u"t", u"k",
            std::nullopt);
    readRow("bracket line without a close is a key", "[s]\r\n[t=1\r\n", u"s", u"[t", u"1");
    // The last line has no ending at all and must still be read up to the end of the bytes.
    readRow("CR-only line endings", "[s]\rk=v\rj=w", u"s", u"j", u"w");
    readRow("LF-only line endings", "[s]\nk=v\nj=w\n", u"s", u"j", u"w");
    readRow("mixed line endings", "[s]\r\nk=v\rj=w\nl=x", u"s", u"l", u"x");
    readRow("LF CR is two line endings", "[s]\n\rk=v", u"s", u"k", u"v");
    // Byte by byte U+5D3D is "]=", U+3D5B "=[" and U+0D0A CR LF; a letter's
    // low byte, the one that folds, comes second.
    readRow("UTF-16BE reads whole units", "\xFE\xFF" + utf16(u"[Z\u5D3D]\r\nK\u3D5B=a\u0D0Ab\r\n", true), u"z\u5D3D",
            u"k\u3D5B", u"a\u0D0Ab");
    // The blanks trimmed at the ends of names and values include vertical tab, form feed and 0x1A
    // as well as space and tab. The space inside "v w" is not at an end and stays.
    readRow("vertical tab, form feed and ^Z are blanks", "[\v\x1As\f]\r\n\x1A\vk\f=\f\vv w\x1A\v\r\n", u"s", u"k",
            u"v w");
    readRow("form feed before a header", "\f[s]\r\nk=v\r\n", u"s", u"k", u"v");
    readRow("^Z before a header", "\x1A[s]\r\nk=v\r\n", u"s", u"k", u"v");
    readRow("^Z after the last value", "[s]\r\nk=v\x1A", u"s", u"k", u"v");
    readRow("blanks inside quotes kept", "[s]\r\nk=\"\fv\x1A\"\r\n", u"s", u"k", u"\fv\x1A");
    readRow("other control characters are no blanks", "[s]\r\nk=\x1Bv\x1C\r\n", u"s", u"k", u"\x1Bv\x1C");
    // 0x1C is not trimmed, so the line does not begin with [ and is no header. The document then
    // has no section s, and k is not found.
    readRow("other control character before a header", "\x1C[s]\r\nk=v\r\n", u"s", u"k", std::nullopt);
    readRow("UTF-16 blanks", "\xFF\xFE" + utf16(u"[\u000Cs]\r\n\u000Bk=v\u001A\r\n"), u"s", u"k", u"v");
    readRow("UTF-16 no-break space is no blank", "\xFF\xFE" + utf16(u"[s]\r\nk=\u00A0v\r\n"), u"s", u"k",
            u"\u00A0v");
    // A NUL ends the text of a value for reads. Byte arrays made from a plain literal would
    // themselves end at the first NUL, so rows with NUL bytes go through raw().
    readRow("NUL ends a value", raw("[s]\r\nk=a\0b\r\n"), u"s", u"k", u"a");
    // The cut comes before the trim. " a \0 b" is cut to " a " and trimmed to "a"; in the other
    // order the blank in front of the NUL would be left on the value.
    readRow("NUL ends a value before blanks are trimmed", raw("[s]\r\nk= a \0 b\r\n"), u"s", u"k", u"a");
    readRow("NUL tail after a value", raw("[s]\r\nk=v\0\0\0\0"), u"s", u"k", u"v");
    // Quotes are matched after the cut as well. What is left is "v with the opening quote only, so
    // there is no pair to strip. In the next row both quotes stand before the NUL and do come off,
    // which keeps the blank inside them.
    readRow("NUL inside quotes leaves the opening one", raw("[s]\r\nk=\"v\0\"\r\n"), u"s", u"k", u"\"v");
    readRow("NUL after quotes", raw("[s]\r\nk=\"v \"\0x\r\n"), u"s", u"k", u"v ");
    readRow("NUL right after the equals sign", raw("[s]\r\nk=\0v\r\n"), u"s", u"k", u"");
    // The line is split at its equals sign first and the name is cut at the NUL afterwards. "k
    // \0x" becomes "k " and then "k", while the value after the equals sign is still read.
    readRow("NUL ends a key name", raw("[s]\r\nk \0x=v\r\n"), u"s", u"k", u"v");
    readRow("NUL-cut key name is not the whole line's", raw("[s]\r\nk\0x=v\r\n"), u"s", u"kx", std::nullopt);
    readRow("NUL ends a bare key name", raw("[s]\r\nk\0x\r\n"), u"s", u"k", u"");
    // Cutting at a NUL in first place leaves an empty key name, so the value is found under ""
    // and, as the next row checks, not under k.
    readRow("NUL first on a key line", raw("[s]\r\n\0k=v\r\n"), u"s", u"", u"v");
    readRow("equals sign after a NUL still splits", raw("[s]\r\n\0k=v\r\n"), u"s", u"k", std::nullopt);
    readRow("NUL ends a section name", raw("[s \0x]\r\nk=v\r\n"), u"s", u"k", u"v");
    readRow("NUL before a section's close", raw("[s\0]\r\nk=v\r\n"), u"s", u"k", u"v");
    readRow("NUL after a header", raw("[s]\0\r\nk=v\r\n"), u"s", u"k", u"v");
    // The view needs its length because it would otherwise stop at the NUL. The text has 12 units:
    // 5 for the header line, 2 for "k=", 3 for a, NUL and b, and 2 for the line ending.
    readRow("UTF-16 NUL unit ends a value", "\xFF\xFE" + utf16(QStringView(u"[s]\r\nk=a\0b\r\n", 12)), u"s", u"k",
            u"a");
    // In UTF-16BE the letter a is 00 61 and U+0100 is 01 00. A search for single zero bytes would
    // cut the value, so a NUL has to be a whole zero unit.
    readRow("UTF-16 zero bytes inside units are no NUL", "\xFE\xFF" + utf16(u"[s]\r\nk=ab\u0100\r\n", true), u"s",
            u"k", u"ab\u0100");
    readRow("missing section", "[s]\r\nk=v\r\n", u"t", u"k", std::nullopt);
    readRow("missing key", "[s]\r\nk=v\r\n", u"s", u"j", std::nullopt);
    readRow("empty document", "", u"s", u"k", std::nullopt);
}

void tst_Profile::reading()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, value);

    const std::optional<QString> read = Profile::fromBytes(file).value(section, key);
    // A failed QCOMPARE returns from the function, so the value is dereferenced below only when it
    // is present as expected. Rows that expect nothing have no value to compare.
    QCOMPARE(read.has_value(), found);
    if (found)
        QCOMPARE(*read, value);
}

// In GBK a lead byte 0x81-0xFE takes the next byte 0x40-0xFE with it; such a
// trail byte may look like '[' or ']' and is neither.
void tst_Profile::gbkLeadBytes_data()
{
    // The byte pair 81 5D used below is one GBK character whose second byte equals the code of ].
    // A scan by single bytes would take it for a bracket and find other headers than the ones
    // expected here.
    addReadColumns();
    readRow("trail ] after a header's close is text after it",
            gbk(u"[星期1]") + "\x81]\r\n" + gbk(u"第0节=7:00:00\r\n"), u"星期1", u"第0节", u"7:00:00");
    // The [ is real but the ] belongs to the character before it, so the line has no close. It is
    // a key line of 星期1, and 第1节 after it is still in that section.
    readRow("trail ] does not make a header",
            gbk(u"[星期1]\r\n第0节=7:00:00\r\n") + "[\x81]\r\n" + gbk(u"第1节=7:01:00\r\n"), u"星期1", u"第1节",
            u"7:01:00");
    readRow("foreign name with trail ] as second byte", "[\x81]" + gbk(u"星期1]\r\n第0节=7:00:00\r\n"),
            u"星期1", u"第0节", std::nullopt);
    readRow("foreign name with trail [ as second byte", "[\x81[" + gbk(u"星期1]\r\n第0节=7:00:00\r\n"),
            u"星期1", u"第0节", std::nullopt);
    // The first ] is a trail byte and the second one closes the header. The name is therefore 星期1
    // with one more character, which is not the section asked for.
    readRow("foreign name ending in trail ] and a close",
            gbk(u"[星期1") + "\x81]]\r\n" + gbk(u"第0节=7:00:00\r\n"), u"星期1", u"第0节", std::nullopt);
    // CR is 0x0D and lies outside the trail range, so 81 stands alone and the line ends where it
    // should. If the lead byte took the CR with it, the line structure would change.
    readRow("lead byte does not take a line break",
            gbk(u"[星期1]\r\n") + "x=\x81\r\n" + gbk(u"第1节=7:01:00\r\n"), u"星期1", u"第1节", u"7:01:00");
}

// QFETCH takes its data from the row now running, whichever function calls it. As the table has
// the columns of reading_data, the check in reading() serves here too.
void tst_Profile::gbkLeadBytes()
{
    reading();
}

// A trail byte in 'A'..'Z' is part of a character, not a letter to fold:
// the two sections and the two keys below are all different names.
void tst_Profile::gbkTrailLettersKeepCase()
{
    if (!haveGbkConverter())
        QSKIP("This system has no GBK converter to name these characters");
    // The literal is in two pieces because a \x escape takes in every hex digit that follows, and
    // A is one. Written together it would name a single value too large for a char.
    const QString upper = *decodeGbk("\x81" "A");
    const QString lower = *decodeGbk("\x81" "a");
    // If the converter gave one text for both characters, the lookups below could not tell the two
    // names apart and would prove nothing.
    QVERIFY(upper != lower);

    // Folding byte by byte would turn 81 41 into 81 61 and make the two names equal. The first
    // section would then win for both lookups, and lower would read 1 instead of 2.
    const Profile sections = Profile::fromBytes("[\x81" "A]\r\nk=1\r\n[\x81" "a]\r\nk=2\r\n");
    QCOMPARE(sections.value(upper, u"k").value_or(QString()), QStringLiteral("1"));
    QCOMPARE(sections.value(lower, u"k").value_or(QString()), QStringLiteral("2"));

    const Profile keys = Profile::fromBytes("[s]\r\n\x81" "A=1\r\n\x81" "a=2\r\n");
    QCOMPARE(keys.value(u"s", upper).value_or(QString()), QStringLiteral("1"));
    QCOMPARE(keys.value(u"s", lower).value_or(QString()), QStringLiteral("2"));
}

void tst_Profile::writing_data()
{
    addWriteColumns();
    // Only the trimmed value is exchanged, three bytes for three here. The blanks before the key,
    // around the equals sign and after the value keep their places.
    writeRow("replace keeps blanks around", "[s]\r\n  k \t=  old  \r\n", {{{u"s", u"k", u"new"}}},
             "[s]\r\n  k \t=  new  \r\n");
    writeRow("replace keeps double quotes", "[s]\r\nk = \"old\" \r\n", {{{u"s", u"k", u"new"}}},
             "[s]\r\nk = \"new\" \r\n");
    writeRow("replace keeps single quotes", "[s]\r\nk='old'\r\n", {{{u"s", u"k", u"new"}}}, "[s]\r\nk='new'\r\n");
    // Nothing inside a value starts a comment, so "old ; note" is the whole value and is replaced
    // as a whole.
    writeRow("replace takes text after the value", "[s]\r\nk=old ; note\r\n", {{{u"s", u"k", u"new"}}},
             "[s]\r\nk=new\r\n");
    // An empty value has its place right after the equals sign. The new text goes in there and the
    // two blanks that were on the line end up behind it.
    writeRow("replace an empty value", "[s]\r\nk=  \r\nj=1\r\n", {{{u"s", u"k", u"new"}}},
             "[s]\r\nk=new  \r\nj=1\r\n");
    // The equals sign is added together with the value, directly after the name, so the trailing
    // blanks of the line stay at its end.
    writeRow("replace a key without equals sign", "[s]\r\n  k  \r\n", {{{u"s", u"k", u"new"}}},
             "[s]\r\n  k=new  \r\n");
    writeRow("replace keeps the file's spelling", "[S]\r\nK=old\r\n", {{{u"s", u"k", u"new"}}},
             "[S]\r\nK=new\r\n");
    writeRow("replace the first of repeated keys", "[s]\r\nk=1\r\nk=2\r\n", {{{u"s", u"k", u"new"}}},
             "[s]\r\nk=new\r\nk=2\r\n");
    writeRow("replace in the first of repeated sections", "[s]\r\nk=1\r\n[s]\r\nk=2\r\n",
             {{{u"s", u"k", u"new"}}}, "[s]\r\nk=new\r\n[s]\r\nk=2\r\n");
    writeRow("replace at the end without line ending", "[s]\r\nk=", {{{u"s", u"k", u"new"}}}, "[s]\r\nk=new");
    writeRow("replace twice", "[s]\r\nk=1\r\n", {{{u"s", u"k", u"2"}}, {{u"s", u"k", u"3"}}}, "[s]\r\nk=3\r\n");

    // The new key goes after the last key line of the section, not at the section's end. The blank
    // line and the comment in front of [t] therefore stay next to [t].
    writeRow("add after the last key line", "[s]\r\na=1\r\n;x\r\nb=2\r\n\r\n; about t\r\n[t]\r\n",
             {{{u"s", u"k", u"new"}}}, "[s]\r\na=1\r\n;x\r\nb=2\r\nk=new\r\n\r\n; about t\r\n[t]\r\n");
    writeRow("add after a key line without equals sign", "[s]\r\na=1\r\nb\r\n\r\n", {{{u"s", u"k", u"new"}}},
             "[s]\r\na=1\r\nb\r\nk=new\r\n\r\n");
    // With no key line to follow, the place is right after the header, ahead of the blank line and
    // the comment.
    writeRow("add right after the header of an empty section", "[s]\r\n\r\n; note\r\n[t]\r\nx=1\r\n",
             {{{u"s", u"k", u"new"}}}, "[s]\r\nk=new\r\n\r\n; note\r\n[t]\r\nx=1\r\n");
    writeRow("add to the first of repeated sections", "[s]\r\na=1\r\n[s]\r\nb=2\r\n", {{{u"s", u"k", u"new"}}},
             "[s]\r\na=1\r\nk=new\r\n[s]\r\nb=2\r\n");
    // The third set finds the k added by the first one and changes it where it is. The result has
    // k=3 before j=2, not a second k at the end.
    writeRow("add in order of setting", "[s]\r\na=1\r\n[t]\r\n",
             {{{u"s", u"k", u"1"}}, {{u"s", u"j", u"2"}}, {{u"s", u"k", u"3"}}},
             "[s]\r\na=1\r\nk=3\r\nj=2\r\n[t]\r\n");
    writeRow("add after a last line without ending", "[s]\r\na=1", {{{u"s", u"k", u"new"}}},
             "[s]\r\na=1\r\nk=new\r\n");
    // This file holds no line ending to copy, so CR LF is used, both to finish the header line and
    // after the new key.
    writeRow("add after a header without ending", "[s]", {{{u"s", u"k", u"new"}}}, "[s]\r\nk=new\r\n");
    writeRow("add after an empty value at the end", "[s]\r\na=", {{{u"s", u"a", u"1"}}, {{u"s", u"k", u"2"}}},
             "[s]\r\na=1\r\nk=2\r\n");
    writeRow("keys before the first header are no section", "k=1\r\n[s]\r\n", {{{u"s", u"k", u"new"}}},
             "k=1\r\n[s]\r\nk=new\r\n");

    writeRow("add a section at the end", "[s]\r\na=1\r\n\r\n", {{{u"t", u"k", u"new"}}},
             "[s]\r\na=1\r\n\r\n[t]\r\nk=new\r\n");
    writeRow("add a section when the final line ending is missing", "[s]\r\na=1", {{{u"t", u"k", u"new"}}},
             "[s]\r\na=1\r\n[t]\r\nk=new\r\n");
    writeRow("add a section after a final comment", "; c", {{{u"t", u"k", u"new"}}}, "; c\r\n[t]\r\nk=new\r\n");
    // Both additions fall on the same place, the end of the bytes. The key of s must come before
    // the new section although it was set later, or it would land in t, and the missing line
    // ending is supplied once.
    writeRow("add key and section at an end without line ending", "[s]\r\na=1",
             {{{u"t", u"k", u"2"}}, {{u"s", u"j", u"1"}}}, "[s]\r\na=1\r\nj=1\r\n[t]\r\nk=2\r\n");
    // New sections keep the order in which they first appeared. The later sets for b go into the b
    // already added: j becomes its second key and k takes the value 4.
    writeRow("add sections in order of setting", "",
             {{{u"b", u"k", u"1"}}, {{u"a", u"k", u"2"}}, {{u"b", u"j", u"3"}}, {{u"b", u"k", u"4"}}},
             "[b]\r\nk=4\r\nj=3\r\n[a]\r\nk=2\r\n");

    writeRow("LF file gets LF", "[s]\na=1\n", {{{u"s", u"k", u"1"}}, {{u"t", u"k", u"2"}}},
             "[s]\na=1\nk=1\n[t]\nk=2\n");
    writeRow("CR file gets CR", "[s]\ra=1", {{{u"s", u"k", u"1"}}, {{u"t", u"k", u"2"}}},
             "[s]\ra=1\rk=1\r[t]\rk=2\r");
    // Only the added line uses the first ending found. The existing CR LF after b=2 stays, so the
    // file keeps its mix of endings.
    writeRow("the first line ending decides", "[s]\na=1\r\nb=2\r\n", {{{u"s", u"k", u"1"}}},
             "[s]\na=1\r\nb=2\r\nk=1\n");

    writeRow("header with trail ] after its close takes the key",
             gbk(u"[星期1]") + "\x81]\r\n" + gbk(u"第0节=1:00:00\r\n"), {{{u"星期1", u"第1节", u"2:00:00"}}},
             gbk(u"[星期1]") + "\x81]\r\n" + gbk(u"第0节=1:00:00\r\n第1节=2:00:00\r\n"));
    writeRow("trail ] line is a key line of the section",
             gbk(u"[星期1]\r\n第0节=1:00:00\r\n") + "[\x81]\r\n\r\n", {{{u"星期1", u"第1节", u"2:00:00"}}},
             gbk(u"[星期1]\r\n第0节=1:00:00\r\n") + "[\x81]\r\n" + gbk(u"第1节=2:00:00\r\n") + "\r\n");
    // The header in the file names another section, since 81 5D is part of its name. A new 星期1 is
    // added at the end, after the line ending that the last line lacked, and the foreign section
    // keeps its own 第0节.
    writeRow("foreign name with trail ] gets a section of ours",
             "[\x81]" + gbk(u"星期1]\r\n第0节=1:00:00"), {{{u"星期1", u"第0节", u"2:00:00"}}},
             "[\x81]" + gbk(u"星期1]\r\n第0节=1:00:00\r\n[星期1]\r\n第0节=2:00:00\r\n"));
}

void tst_Profile::writing()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, sets);
    QFETCH(QByteArray, after);

    Profile profile = Profile::fromBytes(before);
    // Applies the sets in table order on one document, so later sets meet the pending changes of
    // earlier ones.
    for (qsizetype i = 0; i + 2 < sets.size(); i += 3)
        profile.setValue(sets.at(i), sets.at(i + 1), sets.at(i + 2));
    QCOMPARE(profile.toBytes(), after);
    // What was set reads back, from the document and from its bytes.
    const Profile again = Profile::fromBytes(profile.toBytes());
    // The expected text is what the edited document itself reads, not the value from the table,
    // because a key may be set more than once. In the row that sets k to 1 and later to 3, both
    // sides must give 3 each time.
    for (qsizetype i = 0; i + 2 < sets.size(); i += 3) {
        const QString expected = profile.value(sets.at(i), sets.at(i + 1)).value_or(QStringLiteral("(missing)"));
        QCOMPARE(again.value(sets.at(i), sets.at(i + 1)).value_or(QStringLiteral("(missing)")), expected);
    }
}

void tst_Profile::invalidBytesSurvive_data()
{
    addWriteColumns();
    writeRow("GBK lone bytes in a comment and a value", "; \x80\xFF\r\n[s]\r\nk=\xFF\r\n", {{{u"s", u"j", u"1"}}},
             "; \x80\xFF\r\n[s]\r\nk=\xFF\r\nj=1\r\n");
    // The lead byte cannot take the CR after it, so j=0 is a line of its own and its value can be
    // replaced. The broken byte stays in k's value.
    writeRow("GBK lead byte at the end of a line", "[s]\r\nk=v\x81\r\nj=0\r\n", {{{u"s", u"j", u"1"}}},
             "[s]\r\nk=v\x81\r\nj=1\r\n");
    // The single byte at the end counts as a line without an ending. A line ending goes between it
    // and the new section, while k in front of it is changed in place.
    writeRow("GBK lead byte at the end of the file", "[s]\r\nk=0\r\n\x81", {{{u"s", u"k", u"1"}}, {{u"t", u"k", u"2"}}},
             "[s]\r\nk=1\r\n\x81\r\n[t]\r\nk=2\r\n");
    // The BOM settles the encoding, so the broken sequences do not turn the document into GBK.
    // They are carried over as bytes and not decoded and encoded again, which would lose them.
    writeRow("UTF-8 BOM with broken sequences", "\xEF\xBB\xBF; \xC3\x28 \xE6\x98\r\n[s]\r\nk=\xFF\r\n",
             {{{u"s", u"j", u"1"}}}, "\xEF\xBB\xBF; \xC3\x28 \xE6\x98\r\n[s]\r\nk=\xFF\r\nj=1\r\n");
    writeRow("UTF-16LE lone surrogate", "\xFF\xFE" + utf16(u"[s]\r\nk=") + raw("\0\xD8") + utf16(u"\r\n"),
             {{{u"s", u"j", u"1"}}}, "\xFF\xFE" + utf16(u"[s]\r\nk=") + raw("\0\xD8") + utf16(u"\r\nj=1\r\n"));
    // A single byte left over after the last whole unit is no part of the text. It must stay
    // behind everything added, since text placed after it would have its units shifted by one
    // byte.
    writeRow("UTF-16LE odd trailing byte", "\xFF\xFE" + utf16(u"[s]\r\nk=0\r\n") + "A",
             {{{u"s", u"k", u"1"}}, {{u"t", u"k", u"2"}}}, "\xFF\xFE" + utf16(u"[s]\r\nk=1\r\n[t]\r\nk=2\r\n") + "A");
    writeRow("UTF-16LE odd trailing byte after a line without ending", "\xFF\xFE" + utf16(u"[s]\r\nk=0") + "A",
             {{{u"s", u"j", u"1"}}}, "\xFF\xFE" + utf16(u"[s]\r\nk=0\r\nj=1\r\n") + "A");
    writeRow("UTF-16BE lone surrogate", "\xFE\xFF" + utf16(u"[s]\r\nk=", true) + raw("\xD8\0") + utf16(u"\r\n", true),
             {{{u"s", u"j", u"1"}}}, "\xFE\xFF" + utf16(u"[s]\r\nk=", true) + raw("\xD8\0") + utf16(u"\r\nj=1\r\n", true));
    writeRow("UTF-16BE odd trailing byte", "\xFE\xFF" + utf16(u"[s]\r\nk=0\r\n", true) + "A",
             {{{u"s", u"k", u"1"}}, {{u"t", u"k", u"2"}}},
             "\xFE\xFF" + utf16(u"[s]\r\nk=1\r\n[t]\r\nk=2\r\n", true) + "A");
    // The last unit is U+0D00: its first byte is CR, and still no line break.
    writeRow("UTF-16BE odd trailing byte after a line without ending",
             "\xFE\xFF" + utf16(u"[s]\r\nk=\u0D00", true) + "\n", {{{u"s", u"j", u"1"}}},
             "\xFE\xFF" + utf16(u"[s]\r\nk=\u0D00\r\nj=1\r\n", true) + "\n");
    // Only the NUL that stood in the value of k goes away with the write. Those in the first line,
    // after the header and in the second section s are on lines not written.
    writeRow("NUL bytes", raw("\0\r\n[s]\0\r\nk=\0\r\n[s]\r\nj=\0"), {{{u"s", u"k", u"1"}}},
             raw("\0\r\n[s]\0\r\nk=1\r\n[s]\r\nj=\0"));
}

// A NUL hides the rest of its line from reads. Writing a key replaces its
// value together with what the NUL hid, so that no reader finds the old text
// behind the new; lines that are not written keep every byte.
void tst_Profile::nulAndBlanksWriting_data()
{
    addWriteColumns();
    writeRow("replace a value and its zero-filled tail", raw("[s]\r\nk=1\0\0\0\0"),
             {{{u"s", u"k", u"2"}}, {{u"s", u"j", u"3"}}}, "[s]\r\nk=2\r\nj=3\r\n");
    // With a NUL in the value, everything from the start of the value to the end of the line is
    // replaced, including the blanks around the NUL. "k = 1 \0 old " becomes "k = 2" with no
    // trailing blank.
    writeRow("replace a value with text behind a NUL", raw("[s]\r\nk = 1 \0 old \r\nj=0\r\n"),
             {{{u"s", u"k", u"2"}}}, "[s]\r\nk = 2\r\nj=0\r\n");
    writeRow("replace an empty value before a NUL", raw("[s]\r\nk=\0 1\r\n"), {{{u"s", u"k", u"2"}}},
             "[s]\r\nk=2\r\n");
    // The value before the NUL is a proper quoted one, so its quotes are kept around the new text.
    // The quote behind the NUL belongs to the hidden tail and goes.
    writeRow("replace a quoted value before a NUL", raw("[s]\r\nk=\"1\"\0\"\r\n"), {{{u"s", u"k", u"2"}}},
             "[s]\r\nk=\"2\"\r\n");
    writeRow("replace after a key name ending in a NUL", raw("[s]\r\nk\0=\r\n"), {{{u"s", u"k", u"2"}}},
             raw("[s]\r\nk\0=2\r\n"));
    // On a bare name the value would come after the name, so the blank and the hidden tail are
    // dropped and "=2" follows k directly.
    writeRow("replace a bare name with a NUL tail", raw("[s]\r\nk \0x\r\n"), {{{u"s", u"k", u"2"}}},
             "[s]\r\nk=2\r\n");
    // Here the NUL is in the name and the value has none. Only the value is exchanged, and the
    // hidden x and the trailing blank stay, unlike on lines where the NUL is in the value.
    writeRow("key name cut by a NUL keeps the line's bytes", raw("[s]\r\nk\0x = 1 \r\n"), {{{u"s", u"k", u"2"}}},
             raw("[s]\r\nk\0x = 2 \r\n"));
    writeRow("section name cut by a NUL takes the key", raw("[s\0x]\r\nk=1\r\n"), {{{u"s", u"j", u"2"}}},
             raw("[s\0x]\r\nk=1\r\nj=2\r\n"));
    writeRow("lines not written keep their NULs", raw("[s]\r\n\0\0\r\nj=\0x\r\nk=1\r\n"),
             {{{u"s", u"k", u"2"}}}, raw("[s]\r\n\0\0\r\nj=\0x\r\nk=2\r\n"));
    // The length is given because the text holds NULs: 5 units for the header line, 3 for "k=1", 2
    // NULs and 2 for the line ending make 12.
    writeRow("UTF-16 NUL tail", "\xFF\xFE" + utf16(QStringView(u"[s]\r\nk=1\0\0\r\n", 12)), {{{u"s", u"k", u"2"}}},
             "\xFF\xFE" + utf16(u"[s]\r\nk=2\r\n"));
    writeRow("header behind a form feed takes the key", "\f[s]\r\nk=1\r\n", {{{u"s", u"k", u"2"}}, {{u"s", u"j", u"3"}}},
             "\f[s]\r\nk=2\r\nj=3\r\n");
    writeRow("header behind ^Z takes the key", "\x1A[s]\r\n", {{{u"s", u"k", u"2"}}}, "\x1A[s]\r\nk=2\r\n");
    // The literals are split after \x1A because the digit behind it would otherwise be read as
    // part of the escape.
    writeRow("replace keeps ^Z, vertical tab and form feed around", "[s]\r\n\vk\f=\x1A" "1\v\x1A",
             {{{u"s", u"k", u"2"}}}, "[s]\r\n\vk\f=\x1A" "2\v\x1A");
}

// The table has the columns of writing_data, so writing() checks the bytes and the reading back
// for these rows too.
void tst_Profile::invalidBytesSurvive()
{
    writing();
}

void tst_Profile::nulAndBlanksWriting()
{
    writing();
}

// Many of these values would change if written bare, since reads trim blanks and strip a pair of
// quotes. The table fixes what must read back and says nothing about how the bytes are written.
void tst_Profile::valueRoundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const QByteArray &file, QStringView value, QStringView expected) {
        QTest::newRow(name) << file << value.toString() << expected.toString();
    };
    row("time text", "[s]\r\n", u"8:45:00", u"8:45:00");
    row("empty", "[s]\r\nk=1\r\n", u"", u"");
    row("leading blank", "[s]\r\n", u" a", u" a");
    row("trailing tab", "[s]\r\nk=1\r\n", u"a\t", u"a\t");
    row("form feed and ^Z at the ends", "[s]\r\nk=1\r\n", u"\fa\x1A", u"\fa\x1A");
    row("vertical tab at the end of a bare value", "[s]\r\n", u"a\v", u"a\v");
    // Written as it is, "a" would read back as a without its quotes, so the write has to protect
    // them.
    row("double quoted", "[s]\r\n", u"\"a\"", u"\"a\"");
    row("single quoted", "[s]\r\nk=1\r\n", u"'a'", u"'a'");
    row("lone quote", "[s]\r\n", u"\"", u"\"");
    row("comment, equals sign and brackets", "[s]\r\n", u";a=[b]", u";a=[b]");
    // Only the outermost pair is stripped, so the quote in the middle of a'b does no harm between
    // single quotes.
    row("into single quotes", "[s]\r\nk='x'\r\n", u"a'b", u"a'b");
    row("blanks into quotes", "[s]\r\nk=\"x\"\r\n", u" a ", u" a ");
    row("blanks after a bare name", "[s]\r\nk\r\n", u" a ", u" a ");
    row("non-ASCII in UTF-8", "\xEF\xBB\xBF[s]\r\n", u"中文", u"中文");
    row("non-ASCII in UTF-16LE", "\xFF\xFE" + utf16(u"[s]\r\nk=1\r\n"), u"中文", u"中文");
    row("non-ASCII in UTF-16BE", "\xFE\xFF" + utf16(u"[s]\r\nk=1\r\n", true), u"中文", u"中文");
    // A line break in a value would split the line and could start a new key. CR and LF each
    // become one blank, so CR LF leaves two and the CR alone leaves one. This row is why the table
    // has an expected column of its own.
    row("line breaks become blanks", "[s]\r\nk=1\r\n", u"a\r\nb\rc", u"a  b c");
}

// Whatever value goes in reads back the same, from the document and from
// the bytes it writes.
void tst_Profile::valueRoundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    Profile profile = Profile::fromBytes(file);
    profile.setValue(u"s", u"k", value);
    // Checks the value while the change is still pending in the document; the next line checks it
    // after the bytes have been written and parsed afresh.
    QCOMPARE(profile.value(u"s", u"k").value_or(QStringLiteral("(missing)")), expected);
    QCOMPARE(Profile::fromBytes(profile.toBytes()).value(u"s", u"k").value_or(QStringLiteral("(missing)")), expected);
}

void tst_Profile::encodings_data()
{
    QTest::addColumn<Profile::Encoding>("encoding");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<QString>("eol");

    using E = Profile::Encoding;
    QTest::newRow("GBK, CR LF") << E::Gbk << false << QStringLiteral("\r\n");
    QTest::newRow("GBK, LF only") << E::Gbk << false << QStringLiteral("\n");
    QTest::newRow("GBK, CR only") << E::Gbk << false << QStringLiteral("\r");
    // Without a BOM the encoding has to be recognised from the content. The test text has
    // characters of three bytes in UTF-8, which is what tells it from GBK.
    QTest::newRow("UTF-8 without BOM, CR LF") << E::Utf8 << false << QStringLiteral("\r\n");
    QTest::newRow("UTF-8 without BOM, LF only") << E::Utf8 << false << QStringLiteral("\n");
    QTest::newRow("UTF-8 with BOM, CR LF") << E::Utf8 << true << QStringLiteral("\r\n");
    QTest::newRow("UTF-8 with BOM, LF only") << E::Utf8 << true << QStringLiteral("\n");
    // The UTF-16 rows all have a BOM, since that is what marks a file as UTF-16.
    QTest::newRow("UTF-16LE with BOM, CR LF") << E::Utf16LE << true << QStringLiteral("\r\n");
    QTest::newRow("UTF-16LE with BOM, LF only") << E::Utf16LE << true << QStringLiteral("\n");
    QTest::newRow("UTF-16BE with BOM, CR LF") << E::Utf16BE << true << QStringLiteral("\r\n");
    QTest::newRow("UTF-16BE with BOM, LF only") << E::Utf16BE << true << QStringLiteral("\n");
    QTest::newRow("UTF-16BE with BOM, CR only") << E::Utf16BE << true << QStringLiteral("\r");
}

// Read, replace, add a key and a section, write: the result is the same text
// in the same encoding, with the same BOM and line endings.
void tst_Profile::encodings()
{
    QFETCH(Profile::Encoding, encoding);
    QFETCH(bool, bom);
    QFETCH(QString, eol);

    // The texts are written with LF and each LF is exchanged for the row's line ending, so one
    // pair of texts serves all rows.
    const auto text = [&eol](QString lines) { return lines.replace(QChar(u'\n'), eol); };
    const QString before = text(QStringLiteral("; 星期\n[星期1]\n第0节 = 7:00:00\n[X]\ny=1\n"));
    // The changed line keeps the blanks around its equals sign, while the added line is written
    // without any. 第1节 goes after the last key of its own section and 星期6 after everything else.
    const QString after = text(QStringLiteral("; 星期\n[星期1]\n第0节 = 8:00:00\n第1节=8:50:00\n[X]\ny=1\n"
                                              "[星期6]\n第11节=21:00:00\n"));

    Profile profile = Profile::fromBytes(inEncoding(encoding, before, bom));
    QCOMPARE(profile.encoding(), encoding);
    QCOMPARE(profile.hasBom(), bom);
    QCOMPARE(profile.lineEnding(), eol);
    QCOMPARE(profile.value(u"星期1", u"第0节").value_or(QString()), QStringLiteral("7:00:00"));
    // The file has [X] and y, so this lookup also shows that ASCII letters fold in each encoding.
    QCOMPARE(profile.value(u"x", u"Y").value_or(QString()), QStringLiteral("1"));

    profile.setValue(u"星期1", u"第0节", u"8:00:00");
    profile.setValue(u"星期1", u"第1节", u"8:50:00");
    profile.setValue(u"星期6", u"第11节", u"21:00:00");
    const QByteArray written = profile.toBytes();
    // Comparing whole files covers the BOM, the line endings and the bytes that were not changed
    // in one step.
    QCOMPARE(written, inEncoding(encoding, after, bom));

    const Profile again = Profile::fromBytes(written);
    QCOMPARE(again.encoding(), encoding);
    QCOMPARE(again.hasBom(), bom);
    QCOMPARE(again.lineEnding(), eol);
    QCOMPARE(again.value(u"星期1", u"第0节").value_or(QString()), QStringLiteral("8:00:00"));
    QCOMPARE(again.value(u"星期6", u"第11节").value_or(QString()), QStringLiteral("21:00:00"));
}

void tst_Profile::detection_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Profile::Encoding>("encoding");
    QTest::addColumn<bool>("bom");

    using E = Profile::Encoding;
    // A long file of three-byte characters, whole, and with one bad byte at
    // its very end: the whole file decides, not a first part of it.
    QByteArray longUtf8;
    // 70000 characters of three bytes make 210000 bytes, all valid. The row that adds FF at the
    // end must come out as GBK, which takes a look at the last byte.
    for (int i = 0; i < 70000; ++i)
        longUtf8 += "\xE6\x98\x9F";
    QTest::newRow("empty") << QByteArray() << E::Gbk << false;
    QTest::newRow("ASCII only") << QByteArray("[s]\r\nk=v\r\n") << E::Gbk << false;
    QTest::newRow("GBK") << gbk(u"[星期1]\r\n") << E::Gbk << false;
    QTest::newRow("valid UTF-8") << QByteArray("[\xE6\x98\x9F]\r\n") << E::Utf8 << false;
    // GBK 职 is D6 B0, a two-byte UTF-8 sequence; every Chinese character
    // takes three bytes in UTF-8.
    QTest::newRow("GBK of two-byte characters that is valid UTF-8") << QByteArray("; \xD6\xB0\r\n[\xD6\xB0]\r\n")
                                                                    << E::Gbk << false;
    QTest::newRow("valid UTF-8 of two-byte sequences only") << QByteArray("[caf\xC3\xA9]\r\n") << E::Gbk << false;
    QTest::newRow("valid UTF-8 of four-byte sequences only") << QByteArray("; \xF0\x9F\x98\x80\r\n") << E::Gbk
                                                             << false;
    // One three-byte sequence is enough as long as the rest is valid UTF-8 too. The next row has
    // such a sequence but also a D6 without its second byte, and the error outweighs it.
    QTest::newRow("one three-byte sequence among two-byte ones")
        << QByteArray("; \xD6\xB0\xC3\xA9\xE6\x98\x9F\r\n") << E::Utf8 << false;
    QTest::newRow("a three-byte sequence in broken UTF-8") << QByteArray("; \xE6\x98\x9F\xD6\r\n") << E::Gbk << false;
    QTest::newRow("long valid UTF-8") << longUtf8 << E::Utf8 << false;
    QTest::newRow("long UTF-8 with an error late") << longUtf8 + "\xFF" << E::Gbk << false;
    QTest::newRow("UTF-8 cut off at the end") << QByteArray("[\xE6\x98\x9F]\xE6\x98") << E::Gbk << false;
    // ED A0 80 has the shape of a three-byte sequence but stands for the surrogate U+D800, which
    // UTF-8 does not allow. It must count as an error and not as a sign of UTF-8.
    QTest::newRow("UTF-8 surrogate") << QByteArray("[\xED\xA0\x80]") << E::Gbk << false;
    QTest::newRow("UTF-8 BOM, ASCII only") << QByteArray("\xEF\xBB\xBF[s]") << E::Utf8 << true;
    // A BOM decides by itself; invalid bytes after it do not send the document back to GBK.
    QTest::newRow("UTF-8 BOM, invalid after") << QByteArray("\xEF\xBB\xBF[\xFF]") << E::Utf8 << true;
    QTest::newRow("UTF-16LE BOM") << QByteArray("\xFF\xFE") + utf16(u"[s]") << E::Utf16LE << true;
    QTest::newRow("UTF-16LE BOM alone") << QByteArray("\xFF\xFE") << E::Utf16LE << true;
    // The size is given because the array holds a NUL, at which the constructor without a size
    // would stop.
    QTest::newRow("UTF-16BE BOM") << QByteArray("\xFE\xFF\0[", 4) << E::Utf16BE << true;
    QTest::newRow("UTF-16BE BOM alone") << QByteArray("\xFE\xFF") << E::Utf16BE << true;
    QTest::newRow("UTF-16BE BOM, odd size") << QByteArray("\xFE\xFF\0") << E::Utf16BE << true;
    QTest::newRow("UTF-16BE BOM not at the start") << QByteArray("\r\n\xFE\xFF") << E::Gbk << false;
}

void tst_Profile::detection()
{
    QFETCH(QByteArray, file);
    QFETCH(Profile::Encoding, encoding);
    QFETCH(bool, bom);

    const Profile profile = Profile::fromBytes(file);
    QCOMPARE(profile.encoding(), encoding);
    QCOMPARE(profile.hasBom(), bom);
}

void tst_Profile::nonAsciiValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("needsConverter");

    QTest::newRow("GBK") << QByteArray("[\xD6\xD0\xCE\xC4]\r\nk=\xCB\xCE\xCC\xE5\r\n") << true;
    // There is no BOM in this row. The three-byte sequences of the Chinese text make the document
    // read as UTF-8.
    QTest::newRow("UTF-8") << QStringLiteral("[中文]\r\nk=宋体\r\n").toUtf8() << false;
    QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFE") + utf16(u"[中文]\r\nk=宋体\r\n") << false;
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF") + utf16(u"[中文]\r\nk=宋体\r\n", true) << false;
}

// Names and values other than the program's own read as text of their encoding.
void tst_Profile::nonAsciiValues()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, needsConverter);
    if (needsConverter && !haveGbkConverter())
        QSKIP("This system has no GBK converter");

    const Profile profile = Profile::fromBytes(file);
    QCOMPARE(profile.value(u"中文", u"k").value_or(QString()), QStringLiteral("宋体"));
}

void tst_Profile::untouchedDocumentIsIdentical_data()
{
    QTest::addColumn<QByteArray>("file");

    // The seed is fixed, so the noise is the same on each run and a failing row can be reproduced.
    QRandomGenerator random(20260105);
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char &c : noise)
        c = char(random.bounded(256));
    QFile fixture(QStringLiteral(KAVREL_FIXTURES "/preserve.ini"));
    // If the fixture cannot be opened, this returns before any row is added, so the test fails
    // instead of comparing an empty array with itself.
    QVERIFY(fixture.open(QIODevice::ReadOnly));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("preservation fixture") << fixture.readAll();
    QTest::newRow("random bytes") << noise;
    QTest::newRow("random bytes after a UTF-8 BOM") << QByteArray("\xEF\xBB\xBF") + noise;
    // The noise has an even number of bytes and so does the BOM. The extra x makes the size odd
    // and leaves one byte over after the last whole unit.
    QTest::newRow("random bytes after a UTF-16LE BOM, odd size") << QByteArray("\xFF\xFE") + noise + "x";
    QTest::newRow("random bytes after a UTF-16BE BOM, odd size") << QByteArray("\xFE\xFF") + noise + "x";
    QTest::newRow("NUL bytes") << QByteArray(1000, '\0');
    QTest::newRow("line breaks only") << QByteArray("\r\r\n\n\n\r");
}

void tst_Profile::untouchedDocumentIsIdentical()
{
    QFETCH(QByteArray, file);
    // No value is set between reading and writing, so the output must equal the input for any
    // bytes, whatever encoding was detected.
    QCOMPARE(Profile::fromBytes(file).toBytes(), file);
}

// The index looks into the document's own copy of the bytes: neither the
// caller's array nor another copy of the document may pull it away.
void tst_Profile::copiesAreIndependent()
{
    std::optional<Profile> original = Profile::fromBytes(gbk(u"[星期1]\r\n第0节=7:00:00\r\n"));
    {
        Profile copy = *original;
        copy.setValue(u"星期1", u"第0节", u"8:00:00");
        copy.setValue(u"星期1", u"第1节", u"8:50:00");
        QCOMPARE(copy.value(u"星期1", u"第0节").value_or(QString()), QStringLiteral("8:00:00"));
        // The document takes over the state of the copy, pending changes included, and the copy is
        // then emptied before it goes out of scope. Anything in original that still pointed into
        // the copy would fail at the lookup after the block.
        original = Profile(copy);
        copy = Profile();
    }
    QCOMPARE(original->value(u"星期1", u"第0节").value_or(QString()), QStringLiteral("8:00:00"));

    // An array that does not own its bytes: they change under it.
    const QByteArray text = gbk(u"[星期1]\r\n第0节=7:00:00\r\n");
    QByteArray storage = text;
    // Without this, storage would share its buffer with text. The raw array would then point at
    // that shared buffer and fill() would move storage to a new one, so the bytes under the
    // document would never change.
    storage.detach();
    const Profile first = Profile::fromBytes(QByteArray::fromRawData(storage.constData(), storage.size()));
    storage.fill('x');
    // The copy is made after the caller's bytes were overwritten and is then changed. The first
    // document must still give the old time and its original bytes, and only the second one the
    // new time.
    Profile second = first;
    second.setValue(u"星期1", u"第0节", u"9:00:00");
    QCOMPARE(first.value(u"星期1", u"第0节").value_or(QString()), QStringLiteral("7:00:00"));
    QCOMPARE(first.toBytes(), text);
    QCOMPARE(second.toBytes(), gbk(u"[星期1]\r\n第0节=9:00:00\r\n"));
}

void tst_Profile::newDocument()
{
    // A document made from nothing has the same settings as an empty file: GBK, no BOM and CR LF.
    Profile profile;
    QCOMPARE(profile.encoding(), Profile::Encoding::Gbk);
    QVERIFY(!profile.hasBom());
    QCOMPARE(profile.lineEnding(), QStringLiteral("\r\n"));
    QVERIFY(profile.toBytes().isEmpty());
    QVERIFY(!profile.value(u"星期0", u"第0节"));

    profile.setValue(u"星期0", u"第0节", u"8:45:00");
    profile.setValue(u"星期0", u"第1节", u"9:40:00");
    profile.setValue(u"星期1", u"第0节", u"7:30:00");
    QCOMPARE(profile.value(u"星期0", u"第1节").value_or(QString()), QStringLiteral("9:40:00"));
    QCOMPARE(profile.toBytes(), gbk(u"[星期0]\r\n第0节=8:45:00\r\n第1节=9:40:00\r\n[星期1]\r\n第0节=7:30:00\r\n"));
}

// Without a GBK converter the document falls back on a table of its own
// characters; the table must say what the converter says.
void tst_Profile::gbkTableMatchesConverter()
{
    // The fallback is called directly, so this part runs on systems with and without a converter.
    QCOMPARE(Profile::encodeGbkFallback(u"星期第节"), QByteArray("\xD0\xC7\xC6\xDA\xB5\xDA\xBD\xDA"));
    QCOMPARE(Profile::decodeGbkFallback("\xD0\xC7\xC6\xDA\xB5\xDA\xBD\xDA"), QStringLiteral("星期第节"));
    // The table does not know the character 81 5D, and FF starts none. The pair is taken as one
    // unit, so three bytes give two replacement characters and not three.
    QCOMPARE(Profile::decodeGbkFallback("\x81\x5D\xFF"), QStringLiteral("\uFFFD\uFFFD"));
    if (!haveGbkConverter())
        QSKIP("This system has no GBK converter to compare with");

    QString text = QStringLiteral("[星期0]第11节=星期第节");
    // Adds the ASCII characters from 1 to 0x7F to the text, leaving out NUL. Both directions are
    // then compared with the converter over the same text.
    for (char16_t c = 1; c < 0x80; ++c)
        text += QChar(c);
    const QByteArray encoded = *encodeGbk(text);
    QCOMPARE(Profile::encodeGbkFallback(text), encoded);
    QCOMPARE(Profile::decodeGbkFallback(encoded), *decodeGbk(encoded));
}

// GBK names and values read the same on every system: the characters of
// Windows' code page 936, U+FFFD for a byte that starts none. On Windows the
// document converts with the code page itself, elsewhere with Qt's converter.
void tst_Profile::gbkReading_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("two-byte characters") << QByteArray("\xD6\xD0\xCE\xC4") << QStringLiteral("中文");
    QTest::newRow("trail byte ] (0x5D)") << QByteArray("\x81\x5D") << QStringLiteral("乚");
    QTest::newRow("0x80, the euro sign") << QByteArray("a\x80" "b") << QStringLiteral("a€b");
    QTest::newRow("0xFF") << QByteArray("a\xFF" "b") << QStringLiteral("a\uF8F5b");
    QTest::newRow("user-defined area") << QByteArray("\xAA\xA1") << QStringLiteral("\uE000");
    // The digit 1 is 0x31 and below the trail range, so the lead byte alone becomes U+FFFD and the
    // digit survives. Taking both bytes together would lose a character of the time.
    QTest::newRow("lead byte before ASCII") << QByteArray("\x81" "1:00") << QStringLiteral("\uFFFD" "1:00");
    // 0x7F is no trail byte in this conversion either, although it lies between 0x40 and 0xFE. It
    // stays a character of its own after the replacement.
    QTest::newRow("lead byte before DEL") << QByteArray("\x81\x7F") << QStringLiteral("\uFFFD\x7F");
    QTest::newRow("lead byte before 0xFF") << QByteArray("\x81\xFF") << QStringLiteral("\uFFFD\uF8F5");
    // The four bytes 81 30 81 30 are not read as one character. Each 81 is replaced by itself and
    // each 30 remains the digit 0.
    QTest::newRow("lead byte before a four-byte character")
        << QByteArray("\x81\x30\x81\x30") << QStringLiteral("\uFFFD" "0\uFFFD" "0");
    // A lead byte at the very end of a value leaves nothing behind, not even U+FFFD. This differs
    // from a lead byte that is followed by a byte it cannot take.
    QTest::newRow("lead byte cut off by the end") << QByteArray("\xD6\xD0\x81") << QStringLiteral("中");
    QTest::newRow("valid around invalid")
        << QByteArray("\xD6\xD0\x81 \xCE\xC4") << QStringLiteral("中\uFFFD 文");
}

void tst_Profile::gbkReading()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    if (!haveGbkConverter())
        QSKIP("This system converts no GBK");

    const Profile profile = Profile::fromBytes("[s]\r\nk=" + value + "\r\n");
    // The rows depend on GBK being detected. None of these values is valid UTF-8, so the
    // three-byte rule cannot choose UTF-8 for them.
    QCOMPARE(profile.encoding(), Profile::Encoding::Gbk);
    QCOMPARE(profile.value(u"s", u"k").value_or(QStringLiteral("(none)")), text);
}

void tst_Profile::gbkWriting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("two-byte characters") << QStringLiteral("中文") << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("euro sign") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("U+F8F5") << QStringLiteral("\uF8F5") << QByteArray("\xFF");
    QTest::newRow("a character GBK lacks") << QStringLiteral("aกb") << QByteArray("a?b");
    // The character is a surrogate pair in the string, two units, but gives a single question
    // mark.
    QTest::newRow("a character beyond the BMP") << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
    QTest::newRow("a lone surrogate") << QString(QChar(0xD800)) + u'b' << QByteArray("?b");
}

void tst_Profile::gbkWriting()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, value);
    if (!haveGbkConverter())
        QSKIP("This system converts no GBK");

    Profile profile;
    profile.setValue(u"s", u"k", text);
    QCOMPARE(profile.toBytes(), "[s]\r\nk=" + value + "\r\n");
}

void tst_Profile::keyLines_data()
{
    // Each line listed as name=value, or the bare name with a trailing '!'.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("sets");
    QTest::addColumn<QStringList>("lines");

    // The listing shows all key lines, so both b and B appear although a lookup finds just the
    // first. The comment, the blank line and the key in [t] are left out, and the blanks around "a
    // = 1" are trimmed.
    QTest::newRow("file order, repeats and bare names included")
        << QByteArray("[s]\r\nb=2\r\n; note\r\n\r\na = 1 \r\nB=3\r\nbare\r\n[t]\r\nx=9\r\n") << QStringList()
        << QStringList{QStringLiteral("b=2"), QStringLiteral("a=1"), QStringLiteral("B=3"), QStringLiteral("bare!")};
    QTest::newRow("first section of the name only")
        << QByteArray("[s]\r\na=1\r\n[t]\r\n[S]\r\nb=2\r\n") << QStringList() << QStringList{QStringLiteral("a=1")};
    QTest::newRow("quotes and NUL as reads see them")
        << raw("[s]\r\nq=\"v w\"\r\nn=ab\0cd\r\n") << QStringList() << QStringList{QStringLiteral("q=v w"), QStringLiteral("n=ab")};
    QTest::newRow("a bracket line without a close is a key line")
        << QByteArray("[s]\r\n[t=1\r\n") << QStringList() << QStringList{QStringLiteral("[t=1")};
    // The set changes the first line that matches a and leaves A=2 alone. The new key c is listed
    // last, where it will stand in the written bytes.
    QTest::newRow("changed and added keys")
        << QByteArray("[s]\r\na=1\r\nA=2\r\n") << QStringList{QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("5"), QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("7")}
        << QStringList{QStringLiteral("a=5"), QStringLiteral("A=2"), QStringLiteral("c=7")};
    QTest::newRow("added section")
        << QByteArray() << QStringList{QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v")} << QStringList{QStringLiteral("k=v")};
    QTest::newRow("missing section") << QByteArray("[t]\r\nk=v\r\n") << QStringList() << QStringList();
    QTest::newRow("UTF-16")
        << inEncoding(Profile::Encoding::Utf16LE, u"[s]\r\n星期=一\r\n", true) << QStringList()
        << QStringList{QStringLiteral("星期=一")};
}

void tst_Profile::keyLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, sets);
    QFETCH(QStringList, lines);

    Profile profile = Profile::fromBytes(file);
    for (qsizetype i = 0; i + 2 < sets.size(); i += 3)
        profile.setValue(sets.at(i), sets.at(i + 1), sets.at(i + 2));
    QStringList listed;
    // A name without an equals sign and one with an empty value have the same value text, so
    // hasEquals has to tell them apart: "bare" is listed as "bare!" and "k=" as "k=".
    for (const Profile::KeyLine &line : profile.keyLines(u"s"))
        listed << (line.hasEquals ? QString(line.name + QLatin1Char('=') + line.value) : QString(line.name + QLatin1Char('!')));
    QCOMPARE(listed, lines);
}

void tst_Profile::removeKeyLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("sets"); // section, key, value, applied before the removal
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("aRead"); // what [s] a reads afterwards

    // The index counts key lines from 0 and passes over comments, so 1 is b=2 although it stands
    // on the third line below the header. The comment above it stays.
    QTest::newRow("a middle line, its line ending with it")
        << QByteArray("[s]\r\na=1\r\n; c\r\nb=2\r\nc=3\r\n") << QStringList() << 1
        << QByteArray("[s]\r\na=1\r\n; c\r\nc=3\r\n") << QStringLiteral("1");
    // Only the removed line's own bytes go. It had no line ending, and the one before it belongs
    // to b=2 and stays.
    QTest::newRow("the last line without a line ending")
        << QByteArray("[s]\nb=2\na=1") << QStringList() << 1 << QByteArray("[s]\nb=2\n") << QStringLiteral("(missing)");
    QTest::newRow("the first of a repeated name uncovers the next")
        << QByteArray("[s]\r\na=1\r\nA=2\r\n") << QStringList() << 0 << QByteArray("[s]\r\nA=2\r\n") << QStringLiteral("2");
    // The pending values a=9 and c=3 must survive the removal of b, which stands between them, and
    // c must still land in s and not behind [t].
    QTest::newRow("with changes pending")
        << QByteArray("[s]\r\na=1\r\nb=2\r\n[t]\r\n") << QStringList{QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("9"), QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("3")}
        << 1 << QByteArray("[s]\r\na=9\r\nc=3\r\n[t]\r\n") << QStringLiteral("9");
    // The key exists only as a pending change, yet it has an index after the lines of the file.
    // Removing it must give back the original bytes.
    QTest::newRow("an added key")
        << QByteArray("[s]\r\na=1\r\n") << QStringList{QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("3")} << 1
        << QByteArray("[s]\r\na=1\r\n") << QStringLiteral("1");
    QTest::newRow("junk bytes elsewhere stay")
        << raw("\x80\xFF\r\n[s]\r\nk=\x81\0\x1A\r\na=1\r\n[t]\r\n\xFE") << QStringList() << 1
        << raw("\x80\xFF\r\n[s]\r\nk=\x81\0\x1A\r\n[t]\r\n\xFE") << QStringLiteral("(missing)");
    // The section has one key line, so index 1 names none and the call must change nothing.
    QTest::newRow("index out of range")
        << QByteArray("[s]\r\na=1\r\n") << QStringList() << 1 << QByteArray("[s]\r\na=1\r\n") << QStringLiteral("1");
    QTest::newRow("UTF-16 with an odd last byte")
        << inEncoding(Profile::Encoding::Utf16LE, u"[s]\r\nb=2\r\na=1\r\n", true) + "x" << QStringList() << 0
        << inEncoding(Profile::Encoding::Utf16LE, u"[s]\r\na=1\r\n", true) + "x" << QStringLiteral("1");
}

void tst_Profile::removeKeyLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, sets);
    QFETCH(int, index);
    QFETCH(QByteArray, after);
    QFETCH(QString, aRead);

    Profile profile = Profile::fromBytes(before);
    for (qsizetype i = 0; i + 2 < sets.size(); i += 3)
        profile.setValue(sets.at(i), sets.at(i + 1), sets.at(i + 2));
    profile.removeKeyLine(u"s", index);
    QCOMPARE(profile.toBytes(), after);
    QCOMPARE(profile.value(u"s", u"a").value_or(QStringLiteral("(missing)")), aRead);
    // Writes after a removal land where they would in the new bytes.
    profile.setValue(u"s", u"z", u"0");
    // A document parsed from the expected bytes serves as the model. If the edited one kept
    // positions from before the removal, its new key would land elsewhere and the bytes would
    // differ.
    Profile fresh = Profile::fromBytes(after);
    fresh.setValue(u"s", u"z", u"0");
    QCOMPARE(profile.toBytes(), fresh.toBytes());
}

// The test runs with a core application and needs no display. The slot defined below is already
// declared in the class, so it runs like the others.
QTEST_GUILESS_MAIN(tst_Profile)
// The school file is read on threads of its own while the user-interface
// thread reads the local file: GBK from both at once, whole and cut, each
// result as it reads alone.
void tst_Profile::gbkFromTwoThreads()
{
    const QByteArray whole = gbk(u"第0节=7:30:00");
    // 节 takes two bytes in front of the equals sign, so leaving out one of them ends the array on
    // a lead byte: B5 DA 30 BD. The search cannot hit a trail byte, since the equals sign is 0x3D
    // and trail bytes start at 0x40.
    const QByteArray cut = whole.left(whole.indexOf('=') - 1); // inside 节
    // The results to compare with are taken before the second thread starts, while nothing else
    // can disturb the conversion.
    const std::optional<QString> wholeAlone = decodeGbk(whole);
    const std::optional<QString> cutAlone = decodeGbk(cut);
    QCOMPARE(wholeAlone, QStringLiteral("第0节=7:30:00"));
    constexpr int kRounds = 200000;
    // Both threads write these counters. Mismatches are counted and not checked with QCOMPARE in
    // the loop, since that would return only from the lambda and leave the rest of the test
    // running.
    std::atomic<int> wrong {0};
    std::atomic<int> ready {0};
    const auto decode = [&](const QByteArray &bytes, const std::optional<QString> &alone) {
        ++ready;
        // Each side reports and then waits for the other, so that the two loops overlap. Exactly
        // two calls are expected: with a single one this would never end.
        while (ready < 2) { }
        for (int i = 0; i < kRounds; ++i) {
            if (decodeGbk(bytes) != alone)
                ++wrong;
        }
    };
    // The thread gets its own copies of the bytes and the expected text, but the lambda refers to
    // the counters of this function, so the thread must be joined before the function returns.
    std::thread worker(decode, cut, cutAlone);
    // This call has to come before the join. The worker waits for a second caller, so joining
    // first would block for good.
    decode(whole, wholeAlone);
    worker.join();
    // The check follows the join, when the count is final. A failing QCOMPARE returns at once, and
    // leaving with a thread not yet joined would end the program.
    QCOMPARE(wrong.load(), 0);
    // And the same through the INI layer, as the local file is read.
    QCOMPARE(Profile::fromBytes(gbk(u"[星期1]\r\n第0节=7:30:00\r\n")).value(u"星期1", u"第0节"), QStringLiteral("7:30:00"));
}

#include "tst_profile.moc"
