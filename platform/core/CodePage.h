#pragma once

#include "platform_export.h"

#include <QByteArray>
#include <QString>

namespace tessaro {

// The system's ANSI code pages: text is Unicode everywhere, but where the
// system counts bytes (a text column of n bytes) it counts the bytes of the
// code page's encoding: 936 is GBK, 950 is Big5, anything else single-byte.
namespace CodePage {

constexpr int GBK = 936;
constexpr int Big5 = 950;
constexpr int Latin = 437;
// GBK's superset: every Unicode character has bytes in it. For files that
// are read back as code page 936 text and must lose nothing.
constexpr int GB18030 = 54936;

// The code page of the running system: from the locale (zh_CN 936,
// zh_TW/zh_HK 950, else 437), or forced by TESSARO_CODEPAGE or setSystem().
TESSARO_PLATFORM_EXPORT int system();
TESSARO_PLATFORM_EXPORT void setSystem(int codePage); // 0 returns to the locale's

// The BIG5 extension: code page 950 widened by pairs the system does not
// know (lead byte 81-FF with trail byte 80-A0, and A3 C0-DF / A3 E1-FE),
// mapped onto private wide characters A0xx-C0xx and C101-C13F. When on, every
// encode and decode of code page 950 applies it where the plain code page
// fails. Process-wide; the module switches it on while it is loaded.
TESSARO_PLATFORM_EXPORT void setBig5Extension(bool on);
TESSARO_PLATFORM_EXPORT bool big5Extension();

// Characters the code page cannot encode are replaced by "?".
TESSARO_PLATFORM_EXPORT QByteArray encode(const QString &text, int codePage);
TESSARO_PLATFORM_EXPORT QString decode(const QByteArray &bytes, int codePage);

// Bytes the text takes in the code page; a character the code page cannot
// encode counts as two bytes in the Chinese code pages.
TESSARO_PLATFORM_EXPORT int byteLength(const QString &text, int codePage);

// The longest prefix of text that fits in maxBytes without splitting a
// double-byte character.
TESSARO_PLATFORM_EXPORT QString truncateToBytes(const QString &text, int maxBytes, int codePage);

} // namespace CodePage
} // namespace tessaro
