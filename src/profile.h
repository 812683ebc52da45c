// SPDX-License-Identifier: MIT
// The INI document under the schedule file: a line-preserving view of the
// file's bytes that reads and writes values the way the classic Windows
// private-profile functions do, and changes nothing else.
//
// Reading: lines end in CR LF, LF or CR. Blanks (space, tab, vertical tab,
// form feed, ^Z) around names and values do not count. A header is a line
// whose first non-blank is '[' and that holds a ']'; its name runs to the
// last ']'. A key line (not a header, not a ';' comment) splits at its first
// '='. A NUL ends a name or a value: the line's shape is found over all of
// it, then each part is cut at its first NUL before blanks are trimmed and
// quotes removed. Names match whole, ASCII letters without regard to case.
// Only the first section of a name is searched, and the first key of a name
// within it. A value that starts and ends with the same quote (" or ', at
// least two characters) reads without them; any text after the value is
// part of it.
//
// Writing: an existing key gets its value replaced in place, and with it
// the rest of its line when a NUL hid that from reads; a missing key is
// added after the last key line of its section (or right after the header of
// a section without keys); a missing section goes at the end of the file,
// after a line ending if the file lacked a final one. Every other byte stays.
//
// Encodings: a BOM names the encoding: FF FE UTF-16LE, FE FF UTF-16BE, EF BB
// BF UTF-8. Without one the file is GBK, unless all of it is valid UTF-8 and
// holds at least one three-byte sequence, which means UTF-8. UTF-16 is read in whole 16-bit
// units of its byte order; an odd byte at its end is no part of the text and
// stays last. Scanning GBK is lead-byte aware. toBytes() keeps the encoding,
// the BOM and the line-ending style; a new document is GBK with CR LF.
//
// Beside the lookups by name, a section's key lines can be listed in file
// order, repeated names and bare names included, and one of them removed
// with its line ending; every other byte stays.
//
// Parsing and serialising are linear in the size of the file; each lookup
// and each write costs constant time on average. Listing a section's lines
// is linear in the section's size, removing one in the file's.
#pragma once

#include "qtcompat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class Profile
{
public:
    enum class Encoding { Gbk, Utf8, Utf16LE, Utf16BE };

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

    bool hasSection(QStringView section) const { return findSection(section) >= 0; }
    // The first section of each name, as its header spells it, in file
    // order, then the ones this document added.
    QStringList sectionNames() const;

    // A key line as reads see it: the name trimmed and cut at a NUL, the
    // value as value() would give it were the line the first of its name.
    struct KeyLine
    {
        QString name;
        QString value;
        bool hasEquals = true; // false: a bare name, no '=' on the line
    };
    // The key lines of the first section of the name, in file order, then
    // the keys this document added to it; empty for a missing section.
    QList<KeyLine> keyLines(QStringView section) const;
    // The same lines as keyLines, for a reader of a long section that would
    // rather not decode every line: the parts as encoded bytes, the name
    // trimmed and cut at a NUL, the value trimmed and unquoted (or changed).
    // The arrays may view the document's bytes: they hold while the document
    // lives and is not changed.
    struct RawKeyLine
    {
        QByteArray name;
        QByteArray value;
        bool hasEquals = true;
    };
    void forEachKeyLine(QStringView section, const std::function<void(const RawKeyLine &)> &visit) const;
    // How many lines keyLines(section) gives.
    qsizetype keyLineCount(QStringView section) const;
    // Bytes in the document's encoding as text.
    QString decodeText(const QByteArray &bytes) const { return decode(bytes); }
    // GBK and UTF-8 keep ASCII as it is, byte for byte; UTF-16 does not.
    bool keepsAscii() const { return !isUtf16(); }

    // Takes the key line at index of keyLines(section) out of the document,
    // with its line ending. A repeated name below it is then the one reads
    // find. An index out of range changes nothing.
    void removeKeyLine(QStringView section, int index);

private:
    // The test compares the fallback GBK table (encodeGbkFallback below) with
    // the system's converter.
    friend class tst_Profile;

    // A key line of the file. Offsets are into m_bytes; the raw value is
    // trimmed of blanks but keeps its quotes.
    struct Key
    {
        qsizetype valueBegin = 0;
        qsizetype valueEnd = 0;
        char16_t quote = 0;       // the quote at both ends of the raw value, 0 if none
        bool hasEquals = true;    // false: the line is a bare name, begin and end sit after it
        bool nulTail = false;     // a NUL after the name or in the value cut the line short
        int edit = -1;            // index into m_edits once setValue changed the key
        int added = -1;           // index into the section's added keys: a key this document added
    };
    struct AddedKey
    {
        QString name;
        QString value;
    };
    // One index holds the keys of all sections: a hash per section would cost
    // far more than its keys in a file of many small sections.
    struct KeyName
    {
        int section = -1;         // index into m_sections
        QByteArray name;          // folded, encoded

        friend bool operator==(const KeyName &a, const KeyName &b) noexcept
        {
            return a.section == b.section && a.name == b.name;
        }
        friend size_t qHash(const KeyName &key, size_t seed = 0) noexcept
        {
            return compat::hashMulti(seed, key.section, key.name);
        }
    };
    struct Section
    {
        QString name;             // as given to setValue, for a section this document adds
        qsizetype anchor = -1;    // where added keys go: after the last key line, or after the
                                  // header; -1 for a section this document adds
        qsizetype body = -1;      // where its lines begin, after the header's line
        qsizetype nameBegin = 0;  // the name in the header, for a section of the file
        qsizetype nameEnd = 0;
        qsizetype firstLine = 0;  // its key lines: m_lines[firstLine, firstLine + lineCount)
        qsizetype lineCount = 0;
        QList<AddedKey> added;    // keys this document added, in order
    };
    // A value of the file replaced by setValue: the raw range it takes the place of.
    struct Edit
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        char16_t quote = 0;
        bool hasEquals = true;
        QString value;
    };
    // How the scanner steps through the bytes: one byte or one 16-bit unit at a time.
    struct Units;

    bool isUtf16() const { return m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE; }
    Units units(const QByteArray &bytes) const;
    void parse();
    void readLine(const Units &units, qsizetype begin, qsizetype end, qsizetype next, int &section);
    // Where the line from pos ends and where the next begins.
    qsizetype nextLine(const Units &units, qsizetype pos, qsizetype *end) const;
    // The header's close bracket when the line from first (its first non-blank) is a header; else -1.
    qsizetype headerClose(const Units &units, qsizetype first, qsizetype end) const;
    // The shape of the key line whose first non-blank is at first: its key and where its name ends.
    Key keyShape(const Units &units, qsizetype first, qsizetype end, qsizetype *nameEnd) const;
    QString rawValue(const Key &key) const;
    // The raw value's range without its quotes.
    std::pair<qsizetype, qsizetype> unquoted(const Key &key) const;
    // The same document over new bytes, in this one's encoding and line ending.
    void rebase(const QByteArray &bytes);
    int findSection(QStringView name) const;
    void indexKeys(int section) const;
    bool endsWithLineBreak(const QByteArray &out) const;

    QByteArray encode(QStringView text) const;
    QString decode(compat::ByteView bytes) const;
    // The name as the index holds it. A name that folding leaves alone is kept
    // as a view into source, so source must outlive the index when share is set.
    QByteArray fold(const QByteArray &source, qsizetype begin, qsizetype end, bool share) const;
    // A name given by the caller, encoded as the file is and folded.
    QByteArray indexName(QStringView name) const;

    // Used when the system has no GBK converter: ASCII and the few characters
    // of the program's own names.
    static QByteArray encodeGbkFallback(QStringView text);
    static QString decodeGbkFallback(compat::ByteView bytes);

    QByteArray m_bytes;                       // the file as read; never changed, the index points into it
    Encoding m_encoding = Encoding::Gbk;
    bool m_bom = false;
    QString m_eol = QStringLiteral("\r\n");
    qsizetype m_contentBegin = 0;             // after the BOM
    qsizetype m_contentEnd = 0;               // before an odd trailing byte of UTF-16
    QHash<QByteArray, int> m_sectionIndex;    // folded, encoded name -> index into m_sections
    QList<Section> m_sections;                // first section of each name, then added ones
    // The first key of each name in each section, filled for a section when
    // it is first searched: a long section that is only listed (a term's
    // calendar) costs no index.
    mutable QHash<KeyName, Key> m_keys;
    mutable QSet<int> m_indexed;              // sections whose keys are in m_keys
    // A key line of the file's sections: where it starts and where its line
    // ending is. Kept so that indexing or listing a section visits its key
    // lines alone, without scanning its comments and blank lines again.
    struct LineSpan
    {
        qsizetype begin;
        qsizetype end;
    };
    QList<LineSpan> m_lines;
    QList<Edit> m_edits;
    QList<int> m_grownSections;               // sections of the file that got added keys
    QList<int> m_addedSections;               // sections added at the end, in order
};
