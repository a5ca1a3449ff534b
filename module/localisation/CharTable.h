#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The character table "Language": one BIG5 code per GB character (the
// simplified table, by GB index) and one GB code per BIG5 character (the
// traditional table, by BIG5 index). It is read once, on first use, from the
// client path or else the program's folder, and serves the session's message
// dialogs. Where the table has no entry the system's own conversion applies.
namespace CharTable {

// Entries of a complete table.
constexpr int GbCount = 22729;
constexpr int Big5Count = 13973;

// Table index of a GB pair; -1 when the pair has none.
int GbIndex(uchar first, uchar second);
// Table index of a BIG5 pair (trail byte 40-7E or A1-FE); -1 when it has none.
int Big5Index(uchar first, uchar second);
// The pairs back from an index (for the generator).
QByteArray GbPairAt(int index);
QByteArray Big5PairAt(int index);

struct Tables {
    QList<quint16> traditional; // GB code by BIG5 index
    QList<quint16> simplified;  // BIG5 code by GB index
};
// Parses the file text: BIG5 lines first, then GB lines, "[...]" and blank
// lines skipped; the four hexadecimal digits after "=x" give each code.
Tables Parse(const QByteArray &text);
// Renders tables in that format.
QByteArray Render(const Tables &tables);

// The process-wide table. Load() finds "Language" in the client path or the
// program's folder; when it is in neither, the user is told and the next
// call tries again.
bool Load();
bool LoadFile(const QString &fileName);
void Unload();
bool IsLoaded();
QString Folder();

// GB bytes to BIG5 bytes and back, by the table.
QByteArray ToTraditionalBytes(const QByteArray &gb);
QByteArray ToSimplifiedBytes(const QByteArray &big5);
// The same without trying to load the table first.
QByteArray TraditionalBytesLoaded(const QByteArray &gb);
QByteArray SimplifiedBytesLoaded(const QByteArray &big5);

} // namespace CharTable

// Simplified text to traditional text and back, character by character by the
// table; characters the table does not cover stay as they are.
QString ToTraditional(const QString &text);
QString ToSimplified(const QString &text);
