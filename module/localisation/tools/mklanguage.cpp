// Generates the character table "Language" from OpenCC (simplified and
// traditional characters) and iconv (GBK and Big5 codes):
//   tessaro-mklanguage OUTPUT-FILE
#include "core/CodePage.h"
#include "localisation/CharTable.h"
#include "localisation/Translator.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <exception>

namespace tcp = tessaro::CodePage;

namespace {

// The code of the one character `pair` becomes in the other code page, or 0.
quint16 counterpart(const QByteArray &pair, int from, int to, QString (TTranslator::*convert)(const QString &) const,
                    const TTranslator &translator)
{
    // A pair that does not decode to exactly one character, or that decodes to "?", has no
    // character in the source page and gets 0.
    const QString character = tcp::decode(pair, from);
    if (character.size() != 1 || character == QLatin1String("?"))
        return 0;
    // The single character is converted to the other script and then encoded in the target page.
    const QString converted = (translator.*convert)(character);
    const QByteArray bytes = tcp::encode(converted, to);
    // Only a single two-byte code is accepted; a one-byte result, a longer one, or one containing
    // '?' gives 0.
    if (bytes.size() != 2 || bytes.contains('?'))
        return 0;
    // Packs the bytes with the first byte high, so bytes 0x12 and 0x34 give 0x1234.
    return quint16((uchar(bytes.at(0)) << 8) | uchar(bytes.at(1)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaro-mklanguage OUTPUT-FILE\n");
        return 2;
    }
    try {
        const TTranslator translator;
        CharTable::Tables tables;
        // Entries are appended in pair-index order, one per source code. An entry's position
        // therefore identifies its source character, and 0 marks a code with no counterpart.
        for (int i = 0; i < CharTable::Big5Count; ++i)
            tables.traditional.append(counterpart(CharTable::Big5PairAt(i), tcp::Big5, tcp::GBK,
                                                  &TTranslator::BIG5toGB, translator));
        for (int i = 0; i < CharTable::GbCount; ++i)
            tables.simplified.append(counterpart(CharTable::GbPairAt(i), tcp::GBK, tcp::Big5,
                                                 &TTranslator::GBtoBIG5, translator));
        // QSaveFile replaces the output only on commit, so a failed run leaves any earlier file in
        // place.
        QSaveFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "tessaro-mklanguage: cannot write %s\n", argv[1]);
            return 1;
        }
        file.write(CharTable::Render(tables));
        if (!file.commit()) {
            std::fprintf(stderr, "tessaro-mklanguage: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tessaro-mklanguage: %s\n", error.what());
        return 1;
    }
    return 0;
}
