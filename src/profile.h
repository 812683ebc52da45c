// The INI document under the schedule file: a line-preserving view of the
// file's bytes that reads and writes values the way the classic Windows
// private-profile functions do, and changes nothing else.
//
// Reading: lines end in CR LF, LF or CR. Blanks (space, tab) around names and
// values do not count. A header is a line whose first non-blank is '[' and
// that holds a ']'; its name runs to the last ']'. A key line (not a header,
// not a ';' comment) splits at its first '='. Names match whole, ASCII letters
// without regard to case. Only the first section of a name is searched, and
// the first key of a name within it. A value that starts and ends with the
// same quote (" or ', at least two characters) reads without them; any text
// after the value is part of it.
//
// Writing: an existing key gets its value replaced in place; a missing key is
// added after the last key line of its section (or right after the header of
// a section without keys); a missing section goes at the end of the file,
// after a line ending if the file lacked a final one. Every other byte stays.
//
// Encodings: a UTF-16LE BOM means UTF-16LE, a UTF-8 BOM means UTF-8; without
// a BOM the file is GBK, unless all of it is valid UTF-8 and holds non-ASCII
// bytes, which means UTF-8. Scanning GBK is lead-byte aware. toBytes() keeps
// the encoding, the BOM and the line-ending style; a new document is GBK with
// CR LF.
//
// Parsing and serialising are linear in the size of the file; each lookup
// and each write costs constant time on average.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class Profile
{
public:
    enum class Encoding { Gbk, Utf8, Utf16LE };

    // An empty new document: GBK, CR LF, no BOM.
    Profile();
    static Profile fromBytes(const QByteArray &bytes);

    QByteArray toBytes() const;

    Encoding encoding() const { return m_encoding; }
    bool hasBom() const { return m_bom; }
    // The line ending used for lines the document adds, as text ("\r\n",
    // "\n" or "\r"): the file's first one, CR LF when it has none.
    QString lineEnding() const { return m_eol; }

    // The value of key in section, trimmed and unquoted; nullopt when the
    // section or the key is missing. A key line with nothing after '=' gives
    // an empty string.
    std::optional<QString> value(QStringView section, QStringView key) const;
    void setValue(QStringView section, QStringView key, QStringView value);

private:
    struct Line
    {
        qsizetype begin = 0;      // first byte of the line in m_bytes
        qsizetype end = 0;        // after the line's content, before its ending
        qsizetype next = 0;       // after the line ending
    };
    struct Key
    {
        int line = -1;            // index into m_lines, or -1 for an added key
        int added = -1;           // index into the section's added lines
        qsizetype valueBegin = 0; // value range within the line's bytes (raw, unquoted later)
        qsizetype valueEnd = 0;
    };
    struct Section
    {
        int header = -1;          // line index of the header, -1 for an added section
        int lastKeyLine = -1;     // where added keys go after; the header when none
        QHash<QByteArray, Key> keys;  // folded, encoded name -> first key of that name
        QList<QByteArray> added;  // encoded key lines this document added (no ending)
    };

    QByteArray encode(QStringView text) const;
    QString decode(QByteArrayView bytes) const;
    QByteArray fold(QByteArrayView name) const;

    QByteArray m_bytes;
    Encoding m_encoding = Encoding::Gbk;
    bool m_bom = false;
    QString m_eol = QStringLiteral("\r\n");
    QList<Line> m_lines;
    QHash<int, QByteArray> m_replaced;        // line index -> new content (no ending)
    QHash<QByteArray, int> m_sectionIndex;     // folded, encoded name -> index into m_sections
    QList<Section> m_sections;
    QList<int> m_addedSections;               // sections added at the end, in order
};
