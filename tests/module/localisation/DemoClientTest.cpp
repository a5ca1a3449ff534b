/*
 * Checks the localisation data shipped with the demo client. The first test compares every English
 * `.Lng` package with its Traditional Chinese counterpart of the same file name. `flatten` turns
 * each XML file into a map from element-and-attribute path to text, so the two packages are
 * compared by their key sets. Each Traditional text must also be non-empty and unchanged by
 * `GBtoBIG5`. The second test loads the `Language` character table, converts one phrase both ways,
 * then parses the same file again to count its entries.
 */
#include "localisation/CharTable.h"
#include "localisation/Translator.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>

// The client folder shipped with the demo installation.
namespace {

// Comes from the `TESSARO_CLIENT_DIR` build definition, so both tests read the real installation
// folder rather than a temporary one.
const QString kClient = QStringLiteral(TESSARO_CLIENT_DIR);

// Every element path with its attribute names, and the attribute texts.
QMap<QString, QString> flatten(const QString &fileName, QString *error)
{
    // Keys are built like `/A/b/@c`: for `<A><b c="x"/></A>`, the walk starts with an empty path,
    // so `here` is `/A` and then `/A/b`, giving `/A/b/@c` mapped to `x`. On a parse failure the
    // map comes back empty and only `*error` tells the caller why.
    QMap<QString, QString> result;
    pugi::xml_document document;
    // `load_file` takes a narrow file name, so the path is converted with the platform file
    // encoding.
    const auto parsed = document.load_file(QFile::encodeName(fileName).constData());
    if (!parsed) {
        *error = QString::fromUtf8(parsed.description());
        return result;
    }
    // Held in a `std::function` so the lambda can call itself for each child element.
    std::function<void(const pugi::xml_node &, const QString &)> walk = [&](const pugi::xml_node &node,
                                                                             const QString &path) {
        const QString here = path + QLatin1Char('/') + QString::fromUtf8(node.name());
        // `QMap::insert` replaces an existing key, so same-named sibling elements with the same
        // attribute end up as one entry holding the last value.
        for (const auto &attribute : node.attributes())
            result.insert(here + QStringLiteral("/@") + QString::fromUtf8(attribute.name()),
                          QString::fromUtf8(attribute.value()));
        // Only element children are walked, so text, comments and processing instructions add no
        // keys.
        for (const auto &child : node.children())
            if (child.type() == pugi::node_element)
            walk(child, here);
    };
    // The root element's own name starts every path.
    walk(document.document_element(), QString());
    return result;
}

TEST(DemoClientTest, EveryEnglishTextHasATraditionalOne)
{
    const QDir english(kClient + QStringLiteral("/MultiLanguage/ENG"));
    // Only files matching `*.Lng` are compared, and each is looked up under the same name in
    // `CHT`.
    const QStringList packages = english.entryList({QStringLiteral("*.Lng")}, QDir::Files);
    // Stops here if the folder is missing or empty, since the loop would otherwise pass without
    // checking anything.
    ASSERT_FALSE(packages.isEmpty());
    const TTranslator translator;
    for (const QString &package : packages) {
        QString error;
        const auto eng = flatten(english.filePath(package), &error);
        ASSERT_TRUE(error.isEmpty()) << qPrintable(package) << ": " << qPrintable(error);
        // `error` is reused; `flatten` writes it only on failure, and it is still empty because
        // the previous assertion passed.
        const auto cht = flatten(kClient + QStringLiteral("/MultiLanguage/CHT/") + package, &error);
        ASSERT_TRUE(error.isEmpty()) << qPrintable(package) << ": " << qPrintable(error);
        // `keys()` comes back sorted, so this requires the same element paths and attribute names
        // in both languages, whatever their order in the files.
        EXPECT_EQ(eng.keys(), cht.keys()) << qPrintable(package);
        for (auto it = cht.cbegin(); it != cht.cend(); ++it) {
            EXPECT_FALSE(it.value().isEmpty()) << qPrintable(it.key());
            // Traditional already: the conversion leaves it as it is.
            EXPECT_EQ(translator.GBtoBIG5(it.value()), it.value()) << qPrintable(it.key());
        }
    }
}

// The conversions are checked after the table loads; `Unload` at the end puts the table back to
// its unloaded state.
TEST(DemoClientTest, CharacterTableIsComplete)
{
    ASSERT_TRUE(CharTable::LoadFile(kClient + QStringLiteral("/Language")));
    EXPECT_EQ(ToTraditional(QStringLiteral("录入人才库基本信息")), QStringLiteral("錄入人才庫基本信息"));
    EXPECT_EQ(ToSimplified(QStringLiteral("錄入人才庫基本信息")), QStringLiteral("录入人才库基本信息"));
    QFile file(kClient + QStringLiteral("/Language"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // `Parse` works on raw bytes read separately from `LoadFile`, so the entry counts are checked
    // on the file itself.
    const CharTable::Tables tables = CharTable::Parse(file.readAll());
    EXPECT_EQ(tables.traditional.size(), CharTable::Big5Count);
    EXPECT_EQ(tables.simplified.size(), CharTable::GbCount);
    CharTable::Unload();
}

} // namespace
