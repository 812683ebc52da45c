// SPDX-License-Identifier: MIT
// What differs between Qt 5.15 and Qt 6, in one place: the program builds
// against both (Qt 5 for Windows 7 and 8.1, Qt 6 everywhere else), and the
// rest of the sources call these names instead of the API that only one of
// the two has. Each entry behaves on Qt 5 as the Qt 6 API it stands for.
#pragma once

#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>
#else
#include <QTextCodec>
#endif

struct xcb_connection_t;

namespace compat {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)

using ByteView = QByteArrayView;

#else

// A read-only view of bytes someone else owns: the part of QByteArrayView
// the program uses.
class ByteView
{
public:
    constexpr ByteView() noexcept = default;
    constexpr ByteView(const char *data, qsizetype size) noexcept : m_data(data), m_size(size) {}
    ByteView(const QByteArray &bytes) noexcept : m_data(bytes.constData()), m_size(bytes.size()) {}
    // A literal, up to its first NUL as with QByteArrayView.
    template <size_t N>
    constexpr ByteView(const char (&literal)[N]) noexcept : m_data(literal), m_size(lengthOf(literal, N))
    {
    }

    constexpr const char *data() const noexcept { return m_data; }
    constexpr const char *constData() const noexcept { return m_data; }
    constexpr qsizetype size() const noexcept { return m_size; }
    constexpr bool isEmpty() const noexcept { return m_size == 0; }
    constexpr bool empty() const noexcept { return m_size == 0; }
    constexpr char operator[](qsizetype pos) const noexcept { return m_data[pos]; }
    constexpr char at(qsizetype pos) const noexcept { return m_data[pos]; }
    constexpr const char *begin() const noexcept { return m_data; }
    constexpr const char *end() const noexcept { return m_data + m_size; }
    constexpr ByteView sliced(qsizetype pos, qsizetype n) const noexcept { return ByteView(m_data + pos, n); }
    constexpr ByteView sliced(qsizetype pos) const noexcept { return ByteView(m_data + pos, m_size - pos); }

    bool startsWith(const char *prefix) const noexcept
    {
        const qsizetype n = qsizetype(qstrlen(prefix));
        return n <= m_size && std::equal(prefix, prefix + n, m_data);
    }
    bool isValidUtf8() const noexcept;

private:
    static constexpr qsizetype lengthOf(const char *literal, size_t capacity) noexcept
    {
        qsizetype n = 0;
        while (size_t(n) < capacity && literal[n] != '\0')
            ++n;
        return n;
    }

    const char *m_data = nullptr;
    qsizetype m_size = 0;
};

inline bool ByteView::isValidUtf8() const noexcept
{
    const auto *p = reinterpret_cast<const uchar *>(m_data);
    const auto *end = p + m_size;
    while (p < end) {
        const uchar lead = *p++;
        if (lead < 0x80)
            continue;
        int more;
        uint code;
        uint least;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (*p & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

#endif

// qHashMulti: one hash of several values, in order.
template <typename... T>
size_t hashMulti(size_t seed, const T &...values)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return qHashMulti(seed, values...);
#else
    QtPrivate::QHashCombine combine;
    uint hash = uint(seed);
    ((hash = combine(hash, values)), ...);
    return hash;
#endif
}

// The font database: static calls on Qt 6, an instance on Qt 5.
inline QStringList fontFamilies(QFontDatabase::WritingSystem system = QFontDatabase::Any)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::families(system);
#else
    return QFontDatabase().families(system);
#endif
}

inline bool hasFontFamily(const QString &family)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::hasFamily(family);
#else
    return QFontDatabase().hasFamily(family);
#endif
}

inline QList<QFontDatabase::WritingSystem> fontWritingSystems(const QString &family)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::writingSystems(family);
#else
    return QFontDatabase().writingSystems(family);
#endif
}

// A converter between Unicode and one of the system's code pages, named as
// the system names it ("GBK"), keeping no state from one call to the next.
// Invalid when the system has no such code page.
class TextCodec
{
public:
    explicit TextCodec(const char *name)
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        : m_encoder(name, QStringConverter::Flag::Stateless), m_decoder(name, QStringConverter::Flag::Stateless)
#else
        : m_codec(QTextCodec::codecForName(name))
#endif
    {
    }

    bool isValid() const
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return m_encoder.isValid() && m_decoder.isValid();
#else
        return m_codec != nullptr;
#endif
    }

    QByteArray encode(QStringView text)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return m_encoder.encode(text);
#else
        return m_codec->fromUnicode(text.data(), int(text.size()), nullptr);
#endif
    }

    QString decode(ByteView bytes)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return m_decoder.decode(bytes);
#else
        return m_codec->toUnicode(bytes.data(), int(bytes.size()), nullptr);
#endif
    }

private:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringEncoder m_encoder;
    QStringDecoder m_decoder;
#else
    QTextCodec *m_codec = nullptr;
#endif
};

// One of the installed Qt's folders: QLibraryInfo::path() on Qt 6,
// location() on Qt 5, each with its own name for the folders' enum.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
using LibraryPath = QLibraryInfo::LibraryPath;
#else
using LibraryPath = QLibraryInfo::LibraryLocation;
#endif

inline QString libraryPath(LibraryPath which)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(which);
#else
    return QLibraryInfo::location(which);
#endif
}

// High-DPI scaling as Qt 6 does it by default, to be called before the
// application object is made: on Qt 5 the window and its pixel sizes scale
// with the screen's factor, unrounded, and pictures come out sharp.
inline void scaleForHighDpi()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QGuiApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
}

// Qt's own connection to the X server, or null when the program does not
// run on X11. Qt 5 (the Windows 7 build; on Linux only its unit tests, on
// the offscreen platform) is not asked.
inline xcb_connection_t *x11Connection()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 2, 0) && QT_CONFIG(xcb)
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
#endif
    return nullptr;
}

} // namespace compat
