// SPDX-License-Identifier: MIT
// The INI document: one pass over the bytes builds an index of sections and
// keys; edits are kept aside and merged with the original bytes on output.
#include "profile.h"

#include "platform.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool isGbkLead(uchar byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

bool isGbkTrail(uchar byte)
{
    return byte >= 0x40 && byte <= 0xFE;
}

// Space, tab, vertical tab, form feed and ^Z, the old end-of-file mark that
// DOS-era editors left at the end of a file.
bool isBlank(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\v' || unit == u'\f' || unit == 0x1A;
}

bool isAsciiUpper(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z';
}

// The GBK codes of the non-ASCII characters the program writes itself.
struct GbkChar
{
    char16_t unicode;
    uchar lead;
    uchar trail;
};
constexpr GbkChar kGbkChars[] = {
    {u'星', 0xD0, 0xC7},
    {u'期', 0xC6, 0xDA},
    {u'第', 0xB5, 0xDA},
    {u'节', 0xBD, 0xDA},
    {u'铃', 0xC1, 0xE5},
    {u'声', 0xC9, 0xF9},
    {u'偏', 0xC6, 0xAB},
    {u'移', 0xD2, 0xC6},
    {u'今', 0xBD, 0xF1},
    {u'天', 0xCC, 0xEC},
    {u'按', 0xB0, 0xB4},
};

// UTF-16 code units as they are, lone surrogates included, in either byte order.
// An empty view may have no data at all, which the copies must not be given.
QByteArray toUtf16(QStringView text, bool bigEndian)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    if (out.isEmpty())
        return out;
    if (bigEndian)
        qToBigEndian<quint16>(text.utf16(), text.size(), out.data());
    else
        qToLittleEndian<quint16>(text.utf16(), text.size(), out.data());
    return out;
}

QString fromUtf16(compat::ByteView bytes, bool bigEndian)
{
    QString out(bytes.size() / 2, Qt::Uninitialized);
    if (out.isEmpty())
        return out;
    if (bigEndian)
        qFromBigEndian<quint16>(bytes.data(), out.size(), out.data());
    else
        qFromLittleEndian<quint16>(bytes.data(), out.size(), out.data());
    return out;
}

// In valid UTF-8 a byte E0-EF can only lead a three-byte sequence, the form
// every Chinese character takes. GBK text of two-byte characters alone can be
// valid UTF-8 by chance (职 is D6 B0), so valid UTF-8 without such a sequence
// is taken for GBK.
bool hasThreeByteLead(compat::ByteView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return (uchar(c) & 0xF0) == 0xE0; });
}

// A value goes in bare when it reads back as it is, otherwise in double
// quotes: with blanks at an end, or looking quoted itself.
QString writtenValue(const QString &value)
{
    const bool blankEnd = !value.isEmpty() && (isBlank(value.front().unicode()) || isBlank(value.back().unicode()));
    const bool looksQuoted = value.size() >= 2 && value.front() == value.back()
        && (value.front() == u'"' || value.front() == u'\'');
    if (blankEnd || looksQuoted)
        return QChar(u'"') + value + QChar(u'"');
    return value;
}

} // namespace

struct Profile::Units
{
    const char *data = nullptr;
    qsizetype width = 1; // 2 for UTF-16
    bool gbk = false;
    bool bigEndian = false;

    char16_t at(qsizetype pos) const
    {
        if (width == 1)
            return uchar(data[pos]);
        const uchar first = uchar(data[pos]);
        const uchar second = uchar(data[pos + 1]);
        return bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }

    // The byte of the unit at pos that holds its low eight bits.
    qsizetype lowByte(qsizetype pos) const
    {
        return bigEndian ? pos + 1 : pos;
    }

    // Where the character at pos ends: a GBK lead byte takes a trail byte
    // with it, and that trail byte is never a delimiter or a letter.
    qsizetype after(qsizetype pos, qsizetype end) const
    {
        if (gbk && isGbkLead(uchar(data[pos])) && pos + 1 < end && isGbkTrail(uchar(data[pos + 1])))
            return pos + 2;
        return pos + width;
    }

    qsizetype skipBlanks(qsizetype pos, qsizetype end) const
    {
        while (pos < end && isBlank(at(pos)))
            pos += width;
        return pos;
    }

    // Where a name or a value ends: at its first NUL, as a string ends on the
    // platform. NUL is below any GBK trail byte, so a plain search finds it.
    qsizetype cutAtNul(qsizetype begin, qsizetype end) const
    {
        while (begin < end && at(begin) != 0)
            begin += width;
        return begin;
    }

    qsizetype lineEnd(qsizetype pos, qsizetype end) const
    {
        while (pos < end && at(pos) != u'\r' && at(pos) != u'\n')
            pos += width;
        return pos;
    }

    // Blanks are ASCII, below any GBK trail byte, so stepping back is safe.
    qsizetype trimEnd(qsizetype begin, qsizetype end) const
    {
        while (end > begin && isBlank(at(end - width)))
            end -= width;
        return end;
    }
};

Profile::Profile() = default;

Profile Profile::fromBytes(const QByteArray &bytes)
{
    Profile profile;
    // A deep copy: the index holds views into these bytes, so they must be
    // the document's own, whatever the caller does with its array.
    profile.m_bytes = QByteArray(bytes.constData(), bytes.size());
    const compat::ByteView view(profile.m_bytes);
    if (view.startsWith("\xFF\xFE")) {
        profile.m_encoding = Encoding::Utf16LE;
        profile.m_bom = true;
        profile.m_contentBegin = 2;
    } else if (view.startsWith("\xFE\xFF")) {
        profile.m_encoding = Encoding::Utf16BE;
        profile.m_bom = true;
        profile.m_contentBegin = 2;
    } else if (view.startsWith("\xEF\xBB\xBF")) {
        profile.m_encoding = Encoding::Utf8;
        profile.m_bom = true;
        profile.m_contentBegin = 3;
    } else if (hasThreeByteLead(view) && view.isValidUtf8()) {
        profile.m_encoding = Encoding::Utf8;
    }
    profile.m_contentEnd = view.size();
    if (profile.isUtf16())
        profile.m_contentEnd -= (view.size() - profile.m_contentBegin) % 2;
    profile.parse();
    return profile;
}

Profile::Units Profile::units(const QByteArray &bytes) const
{
    Units units;
    units.data = bytes.constData();
    units.width = isUtf16() ? 2 : 1;
    units.gbk = m_encoding == Encoding::Gbk;
    units.bigEndian = m_encoding == Encoding::Utf16BE;
    return units;
}

qsizetype Profile::nextLine(const Units &u, qsizetype pos, qsizetype *end) const
{
    *end = u.lineEnd(pos, m_contentEnd);
    qsizetype next = *end;
    if (next < m_contentEnd) {
        next += u.width;
        if (u.at(*end) == u'\r' && next < m_contentEnd && u.at(next) == u'\n')
            next += u.width;
    }
    return next;
}

void Profile::parse()
{
    const Units u = units(m_bytes);
    bool haveEol = false;
    int section = -1;
    qsizetype pos = m_contentBegin;
    while (pos < m_contentEnd) {
        qsizetype end = 0;
        const qsizetype next = nextLine(u, pos, &end);
        if (!haveEol && end < m_contentEnd) {
            if (next - end == 2 * u.width)
                m_eol = QStringLiteral("\r\n");
            else
                m_eol = u.at(end) == u'\r' ? QStringLiteral("\r") : QStringLiteral("\n");
            haveEol = true;
        }
        readLine(u, pos, end, next, section);
        pos = next;
    }
}

qsizetype Profile::headerClose(const Units &u, qsizetype first, qsizetype end) const
{
    if (u.at(first) != u'[')
        return -1;
    qsizetype close = -1;
    for (qsizetype pos = first + u.width; pos < end; pos = u.after(pos, end)) {
        if (u.at(pos) == u']')
            close = pos;
    }
    return close;
}

Profile::Key Profile::keyShape(const Units &u, qsizetype first, qsizetype end, qsizetype *nameEnd) const
{
    // '=' is ASCII, below any GBK trail byte, so a plain search finds it. The
    // line's shape comes from all of it; a NUL cuts only the parts.
    qsizetype equals = first;
    while (equals < end && u.at(equals) != u'=')
        equals += u.width;
    Key key;
    *nameEnd = u.trimEnd(first, u.cutAtNul(first, equals));
    if (equals == end) {
        key.hasEquals = false;
        key.valueBegin = key.valueEnd = *nameEnd;
        key.nulTail = u.cutAtNul(*nameEnd, end) < end;
    } else {
        const qsizetype cut = u.cutAtNul(equals + u.width, end);
        key.nulTail = cut < end;
        const qsizetype valueEnd = u.trimEnd(equals + u.width, cut);
        const qsizetype valueBegin = u.skipBlanks(equals + u.width, valueEnd);
        key.valueBegin = valueBegin == valueEnd ? equals + u.width : valueBegin;
        key.valueEnd = valueBegin == valueEnd ? equals + u.width : valueEnd;
        if (valueEnd - valueBegin >= 2 * u.width) {
            const char16_t quote = u.at(valueBegin);
            if ((quote == u'"' || quote == u'\'') && u.at(valueEnd - u.width) == quote)
                key.quote = quote;
        }
    }
    return key;
}

// section: the index of the section the line belongs to; -1 before the first
// header and within a repeated section, whose lines are never searched.
void Profile::readLine(const Units &u, qsizetype begin, qsizetype end, qsizetype next, int &section)
{
    const qsizetype first = u.skipBlanks(begin, end);
    if (first == end || u.at(first) == u';')
        return;
    // A '[' line without a ']' is no header; it reads as a key line.
    if (const qsizetype close = headerClose(u, first, end); close >= 0) {
        const qsizetype cut = u.cutAtNul(first + u.width, close);
        const qsizetype nameBegin = u.skipBlanks(first + u.width, cut);
        const qsizetype known = m_sectionIndex.size();
        const qsizetype nameEnd = u.trimEnd(nameBegin, cut);
        int &index = m_sectionIndex[fold(m_bytes, nameBegin, nameEnd, true)];
        if (m_sectionIndex.size() == known) {
            section = -1;
        } else {
            index = section = int(m_sections.size());
            Section added;
            added.anchor = next;
            added.body = next;
            added.nameBegin = nameBegin;
            added.nameEnd = nameEnd;
            added.firstLine = m_lines.size();
            m_sections.append(added);
        }
        return;
    }
    if (section < 0)
        return;

    // The keys are indexed when the section is first searched.
    Section &s = m_sections[section];
    s.anchor = next;
    m_lines.append(LineSpan{begin, end});
    ++s.lineCount;
}

void Profile::indexKeys(int index) const
{
    if (m_indexed.contains(index))
        return;
    m_indexed.insert(index);
    const Section &s = m_sections.at(index);
    const Units u = units(m_bytes);
    for (qsizetype i = s.firstLine; i < s.firstLine + s.lineCount; ++i) {
        const LineSpan &span = m_lines.at(i);
        const qsizetype first = u.skipBlanks(span.begin, span.end);
        qsizetype nameEnd = 0;
        const Key key = keyShape(u, first, span.end, &nameEnd);
        // One lookup: operator[] adds an entry only for a name not seen yet.
        const qsizetype known = m_keys.size();
        Key &slot = m_keys[KeyName{index, fold(m_bytes, first, nameEnd, true)}];
        if (m_keys.size() != known)
            slot = key;
    }
}

QStringList Profile::sectionNames() const
{
    QStringList names;
    names.reserve(m_sections.size());
    for (const Section &s : m_sections)
        names += s.body >= 0 ? decode(compat::ByteView(m_bytes).sliced(s.nameBegin, s.nameEnd - s.nameBegin)) : s.name;
    return names;
}

void Profile::forEachKeyLine(QStringView section, const std::function<void(const RawKeyLine &)> &visit) const
{
    const int index = findSection(section);
    if (index < 0)
        return;
    const Section &s = m_sections.at(index);
    {
        const Units u = units(m_bytes);
        RawKeyLine line;
        for (qsizetype i = s.firstLine; i < s.firstLine + s.lineCount; ++i) {
            const LineSpan &span = m_lines.at(i);
            const qsizetype first = u.skipBlanks(span.begin, span.end);
            qsizetype nameEnd = 0;
            const Key key = keyShape(u, first, span.end, &nameEnd);
            line.name = QByteArray::fromRawData(m_bytes.constData() + first, nameEnd - first);
            line.hasEquals = key.hasEquals;
            // The first line of a name is the one setValue changes; with no
            // change, the section need not be indexed at all.
            const auto found = m_edits.isEmpty() ? m_keys.cend()
                                                 : m_keys.constFind(KeyName{index, fold(m_bytes, first, nameEnd, true)});
            if (found != m_keys.cend() && found->added < 0 && found->valueBegin == key.valueBegin
                && found->edit >= 0) {
                line.value = encode(m_edits.at(found->edit).value);
            } else {
                const auto [begin, valueEnd] = unquoted(key);
                line.value = QByteArray::fromRawData(m_bytes.constData() + begin, valueEnd - begin);
            }
            visit(line);
        }
    }
    for (const AddedKey &key : s.added)
        visit(RawKeyLine{encode(key.name), encode(key.value), true});
}

qsizetype Profile::keyLineCount(QStringView section) const
{
    const int index = findSection(section);
    if (index < 0)
        return 0;
    const Section &s = m_sections.at(index);
    return s.lineCount + s.added.size();
}

QList<Profile::KeyLine> Profile::keyLines(QStringView section) const
{
    QList<KeyLine> lines;
    lines.reserve(keyLineCount(section));
    forEachKeyLine(section, [&](const RawKeyLine &line) {
        lines.append(KeyLine{decode(line.name), decode(line.value), line.hasEquals});
    });
    return lines;
}

void Profile::removeKeyLine(QStringView section, int index)
{
    if (index < 0 || index >= keyLineCount(section))
        return;
    // Pending changes become bytes first, so that the line is found among
    // lines as they will be written.
    if (!m_edits.isEmpty() || !m_grownSections.isEmpty() || !m_addedSections.isEmpty())
        rebase(toBytes());
    const Section &s = m_sections.at(findSection(section));
    if (index >= s.lineCount)
        return;
    const Units u = units(m_bytes);
    const LineSpan span = m_lines.at(s.firstLine + index);
    qsizetype end = 0;
    const qsizetype next = nextLine(u, span.begin, &end);
    QByteArray bytes = m_bytes;
    bytes.remove(span.begin, next - span.begin);
    rebase(bytes);
}

void Profile::rebase(const QByteArray &bytes)
{
    Profile fresh;
    fresh.m_bytes = QByteArray(bytes.constData(), bytes.size());
    fresh.m_encoding = m_encoding;
    fresh.m_bom = m_bom;
    fresh.m_eol = m_eol;
    fresh.m_contentBegin = m_contentBegin;
    fresh.m_contentEnd = bytes.size();
    if (fresh.isUtf16())
        fresh.m_contentEnd -= (bytes.size() - fresh.m_contentBegin) % 2;
    fresh.parse();
    // The line ending of lines added from now on stays the one chosen before.
    fresh.m_eol = m_eol;
    *this = std::move(fresh);
}

int Profile::findSection(QStringView name) const
{
    return m_sectionIndex.value(indexName(name), -1);
}

std::optional<QString> Profile::value(QStringView section, QStringView key) const
{
    const int index = findSection(section);
    if (index < 0)
        return std::nullopt;
    indexKeys(index);
    const auto found = m_keys.constFind(KeyName{index, indexName(key)});
    if (found == m_keys.cend())
        return std::nullopt;
    if (found->added >= 0)
        return m_sections.at(index).added.at(found->added).value;
    if (found->edit >= 0)
        return m_edits.at(found->edit).value;
    return rawValue(*found);
}

std::pair<qsizetype, qsizetype> Profile::unquoted(const Key &key) const
{
    const qsizetype width = key.quote ? (isUtf16() ? 2 : 1) : 0;
    return {key.valueBegin + width, key.valueEnd - width};
}

QString Profile::rawValue(const Key &key) const
{
    const auto [begin, end] = unquoted(key);
    return decode(compat::ByteView(m_bytes).sliced(begin, end - begin));
}

void Profile::setValue(QStringView section, QStringView key, QStringView value)
{
    // Names are the program's own and read back as they are written: no line
    // break, no blanks at an end, no ']' in a section, and a key that cannot
    // be taken for a comment or a header and holds no '='.
    Q_ASSERT(!section.contains(u']') && !section.contains(u'\r') && !section.contains(u'\n'));
    Q_ASSERT(section.trimmed() == section);
    Q_ASSERT(!key.contains(u'=') && !key.contains(u'\r') && !key.contains(u'\n'));
    Q_ASSERT(key.trimmed() == key && !key.startsWith(u';') && !key.startsWith(u'['));
    // A line break would end the line early; a value never spans lines.
    QString text = value.toString();
    text.replace(QChar(u'\r'), QChar(u' ')).replace(QChar(u'\n'), QChar(u' '));

    int index = findSection(section);
    if (index < 0) {
        index = int(m_sections.size());
        m_sectionIndex.insert(indexName(section), index);
        Section added;
        added.name = section.toString();
        m_sections.append(added);
        m_addedSections.append(index);
    }
    indexKeys(index);
    Section &s = m_sections[index];
    KeyName name{index, indexName(key)};
    const auto found = m_keys.find(name);
    if (found == m_keys.end()) {
        Key added;
        added.added = int(s.added.size());
        m_keys.insert(std::move(name), added);
        s.added.append(AddedKey{key.toString(), text});
        if (s.anchor >= 0 && s.added.size() == 1)
            m_grownSections.append(index);
    } else if (found->added >= 0) {
        s.added[found->added].value = text;
    } else if (found->edit >= 0) {
        m_edits[found->edit].value = text;
    } else {
        // Whatever a NUL hid goes with the old value, so that the new one is
        // the whole rest of the line, for the platform's reader as for ours.
        const qsizetype end = found->nulTail ? units(m_bytes).lineEnd(found->valueEnd, m_contentEnd) : found->valueEnd;
        found->edit = int(m_edits.size());
        m_edits.append(Edit{found->valueBegin, end, found->quote, found->hasEquals, text});
    }
}

// out holds whole units after the BOM, so its last unit starts one width
// before its end. A GBK trail byte is never CR or LF.
bool Profile::endsWithLineBreak(const QByteArray &out) const
{
    const Units u = units(out);
    if (out.size() < m_contentBegin + u.width)
        return false;
    const char16_t last = u.at(out.size() - u.width);
    return last == u'\r' || last == u'\n';
}

QByteArray Profile::toBytes() const
{
    // The changes in file order: a replaced value ends before the line
    // ending, so on a tie it comes before keys added after that line.
    struct Change
    {
        qsizetype begin;
        qsizetype end;
        int edit;    // index into m_edits, or -1
        int section; // whose added keys go here, or -1
    };
    QList<Change> changes;
    changes.reserve(m_edits.size() + m_grownSections.size());
    for (int i = 0; i < m_edits.size(); ++i)
        changes.append(Change{m_edits.at(i).begin, m_edits.at(i).end, i, -1});
    for (int index : m_grownSections) {
        const qsizetype anchor = m_sections.at(index).anchor;
        changes.append(Change{anchor, anchor, -1, index});
    }
    std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.edit > b.edit;
    });

    const QByteArray eol = encode(m_eol);
    QByteArray out;
    out.reserve(m_bytes.size() + 32 * (m_edits.size() + m_grownSections.size() + 1));
    // Added lines start on a line of their own.
    const auto breakLine = [&] {
        if (out.size() > m_contentBegin && !endsWithLineBreak(out))
            out += eol;
    };
    const auto appendKeys = [&](const Section &section) {
        for (const AddedKey &key : section.added) {
            out += encode(QString(key.name + QChar(u'=') + writtenValue(key.value)));
            out += eol;
        }
    };

    qsizetype pos = 0;
    for (const Change &change : std::as_const(changes)) {
        out.append(m_bytes.constData() + pos, change.begin - pos);
        if (change.edit >= 0) {
            const Edit &edit = m_edits.at(change.edit);
            QString raw;
            if (!edit.hasEquals)
                raw = QChar(u'=') + writtenValue(edit.value);
            else if (edit.quote)
                raw = QChar(edit.quote) + edit.value + QChar(edit.quote);
            else
                raw = writtenValue(edit.value);
            out += encode(raw);
        } else {
            breakLine();
            appendKeys(m_sections.at(change.section));
        }
        pos = change.end;
    }
    out.append(m_bytes.constData() + pos, m_contentEnd - pos);
    for (int index : m_addedSections) {
        const Section &section = m_sections.at(index);
        breakLine();
        out += encode(QString(QChar(u'[') + section.name + QChar(u']')));
        out += eol;
        appendKeys(section);
    }
    out.append(m_bytes.constData() + m_contentEnd, m_bytes.size() - m_contentEnd);
    return out;
}

QByteArray Profile::indexName(QStringView name) const
{
    const QByteArray encoded = encode(name);
    return fold(encoded, 0, encoded.size(), false);
}

QByteArray Profile::fold(const QByteArray &source, qsizetype begin, qsizetype end, bool share) const
{
    const Units u = units(source);
    for (qsizetype pos = begin; pos < end; pos = u.after(pos, end)) {
        if (!isAsciiUpper(u.at(pos)))
            continue;
        QByteArray folded(source.constData() + begin, end - begin);
        for (; pos < end; pos = u.after(pos, end)) {
            if (isAsciiUpper(u.at(pos))) {
                char &letter = folded.data()[u.lowByte(pos) - begin];
                letter = char(letter + ('a' - 'A'));
            }
        }
        return folded;
    }
    if (share)
        return QByteArray::fromRawData(source.constData() + begin, end - begin);
    if (begin == 0 && end == source.size())
        return source;
    return source.mid(begin, end - begin);
}

QByteArray Profile::encode(QStringView text) const
{
    switch (m_encoding) {
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return toUtf16(text, m_encoding == Encoding::Utf16BE);
    case Encoding::Gbk:
        break;
    }
    if (std::optional<QByteArray> bytes = encodeGbk(text))
        return *std::move(bytes);
    return encodeGbkFallback(text);
}

QString Profile::decode(compat::ByteView bytes) const
{
    switch (m_encoding) {
    case Encoding::Utf8:
        return QString::fromUtf8(bytes.data(), int(bytes.size()));
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return fromUtf16(bytes, m_encoding == Encoding::Utf16BE);
    case Encoding::Gbk:
        break;
    }
    if (std::optional<QString> text = decodeGbk(bytes))
        return *std::move(text);
    return decodeGbkFallback(bytes);
}

QByteArray Profile::encodeGbkFallback(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
            continue;
        }
        const auto found = std::find_if(std::begin(kGbkChars), std::end(kGbkChars),
                                        [c](const GbkChar &g) { return g.unicode == c.unicode(); });
        if (found == std::end(kGbkChars)) {
            out += '?';
        } else {
            out += char(found->lead);
            out += char(found->trail);
        }
    }
    return out;
}

QString Profile::decodeGbkFallback(compat::ByteView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype pos = 0; pos < bytes.size(); ++pos) {
        const uchar byte = uchar(bytes[pos]);
        if (byte < 0x80) {
            out += QChar(char16_t(byte));
            continue;
        }
        if (!isGbkLead(byte) || pos + 1 == bytes.size() || !isGbkTrail(uchar(bytes[pos + 1]))) {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        const uchar trail = uchar(bytes[++pos]);
        const auto found = std::find_if(std::begin(kGbkChars), std::end(kGbkChars),
                                        [byte, trail](const GbkChar &g) { return g.lead == byte && g.trail == trail; });
        out += found == std::end(kGbkChars) ? QChar(QChar::ReplacementCharacter) : QChar(found->unicode);
    }
    return out;
}
