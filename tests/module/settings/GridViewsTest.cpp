/*
 * Checks GridViews. Write replaces an INI section with one index;width[;format] entry per field of
 * a dataset. Read applies such entries to another dataset and returns how many it applied. The
 * file and folder helpers decide where a program's view file lives, preferring the user's own copy
 * over the shared one.
 */
#include "settings/GridViews.h"
#include "core/IniFile.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tessaro::ClientDataSet;
using tessaro::FieldType;

namespace {

void build(ClientDataSet &dataSet)
{
    dataSet.setObjectName(QStringLiteral("cdsMain"));
    dataSet.addField(QStringLiteral("TA001"), FieldType::String, 10);
    dataSet.addField(QStringLiteral("TA002"), FieldType::String, 8);
    dataSet.addField(QStringLiteral("TA050"), FieldType::Float);
}

// Lists each field as name:width:format in the current field order, so order, widths and formats
// are compared together.
QString describe(const ClientDataSet &dataSet)
{
    QStringList parts;
    for (const tessaro::Field *f : dataSet.fields())
        parts << f->fieldName() + QLatin1Char(':') + QString::number(f->displayWidth()) + QLatin1Char(':')
                + f->displayFormat();
    return parts.join(QLatin1Char(' '));
}

void writeFile(const QString &path, const QByteArray &text)
{
    // Creates any missing parent folders first. The ASSERT returns only from this helper, not from
    // the test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(GridViewsTest, SavedViewsReadBackOnAnotherDataSet)
{
    ClientDataSet saved;
    build(saved);
    saved.fieldByName(QStringLiteral("TA050")).setIndex(0);
    saved.fieldByName(QStringLiteral("TA050")).setDisplayWidth(15);
    saved.fieldByName(QStringLiteral("TA050")).setDisplayFormat(QStringLiteral("#,##0.00;-#,##0.00"));
    saved.fieldByName(QStringLiteral("TA002")).setDisplayWidth(20);
    tessaro::IniFile file;
    file.setValue(QStringLiteral("cdsMain"), QStringLiteral("OLD01"), QStringLiteral("1;1"));
    GridViews::Write(file, QStringLiteral("cdsMain"), saved);
    EXPECT_FALSE(file.contains(QStringLiteral("cdsMain"), QStringLiteral("OLD01"))) << "the section is replaced";
    // TA050 was moved to index 0, so TA001 now sits at 1. With no display format, the entry stops
    // after the width.
    EXPECT_EQ(file.value(QStringLiteral("cdsMain"), QStringLiteral("TA001")), QStringLiteral("1;10"));
    // The format itself holds a semicolon, and Read still restores it whole, as the comparison
    // below shows.
    EXPECT_EQ(
        file.value(QStringLiteral("cdsMain"), QStringLiteral("TA050")), QStringLiteral("0;15;#,##0.00;-#,##0.00"));

    ClientDataSet loaded;
    build(loaded);
    EXPECT_EQ(GridViews::Read(file, QStringLiteral("cdsMain"), loaded), 3);
    EXPECT_EQ(describe(loaded), describe(saved));
}

TEST(GridViewsTest, UnreadableValuesLeaveTheirFieldAlone)
{
    ClientDataSet dataSet;
    build(dataSet);
    const QString before = describe(dataSet);
    tessaro::IniFile bad;
    // Each entry fails differently: a non-numeric index, a negative width, a non-numeric width, no
    // such field, an empty value and a negative index. None of them is applied.
    bad.parse(QStringLiteral("[cdsMain]\nTA001=x;5\nTA002=0;-4\nTA050=0;abc;#0.0\nTA099=0;5\nTA003=\n"
                             "TA050=-1;5\n"));
    EXPECT_EQ(GridViews::Read(bad, QStringLiteral("cdsMain"), dataSet), 0);
    EXPECT_EQ(describe(dataSet), before);

    tessaro::IniFile huge;
    // TA002 takes the largest int index, which puts it last, and width 5. TA001's width of 100000
    // is refused and its index goes with it, so only one entry counts.
    huge.parse(QStringLiteral("[cdsMain]\nTA002=2147483647;5\nTA001=0;100000\n"));
    EXPECT_EQ(GridViews::Read(huge, QStringLiteral("cdsMain"), dataSet), 1);
    EXPECT_EQ(describe(dataSet), QStringLiteral("TA001:10: TA050:10: TA002:5:"));
}

TEST(GridViewsTest, TheSharedViewServesUntilTheUserSavesOne)
{
    QTemporaryDir folder;
    const QString root = folder.path() + QLatin1Char('/');
    // With no file in either place, the answer is empty.
    EXPECT_EQ(GridViews::FileToLoad(root, QStringLiteral("KL"), QStringLiteral("cndi02")), QString());

    writeFile(root + QStringLiteral("CNDI02C.ugs"), "[cdsMain]\nTA001=0;30\n");
    EXPECT_EQ(GridViews::FileToLoad(root, QStringLiteral("KL"), QStringLiteral("CNDI02")),
        root + QStringLiteral("CNDI02C.ugs"));

    writeFile(GridViews::UserFolder(root, QStringLiteral("KL")) + QStringLiteral("CNDI02C.ugs"), "[cdsMain]\n");
    // A copy in KL's own folder wins for KL only; HR01 still gets the shared file.
    EXPECT_EQ(GridViews::FileToLoad(root, QStringLiteral("KL"), QStringLiteral("CNDI02")),
        root + QStringLiteral("KL/CNDI02C.ugs"));
    EXPECT_EQ(GridViews::FileToLoad(root, QStringLiteral("HR01"), QStringLiteral("CNDI02")),
        root + QStringLiteral("CNDI02C.ugs"));
}

TEST(GridViewsTest, NamesOfFoldersAndSections)
{
    EXPECT_EQ(GridViews::FileName(QStringLiteral("cndi02")), QStringLiteral("CNDI02C.ugs"));
    EXPECT_EQ(
        GridViews::UserFolder(QStringLiteral("/x/c_Data"), QStringLiteral("KL")), QStringLiteral("/x/c_Data/KL/"));
    EXPECT_EQ(GridViews::UserFolder(QString(), QStringLiteral("KL")), QString());
    // Names that would leave the folder, and empty, dot or slashed user ids, give an empty result
    // instead of a path.
    EXPECT_EQ(GridViews::FileName(QStringLiteral("../x")), QString());
    for (const char *id : { "..", ".", "a/b", "a\\b", "" })
        EXPECT_EQ(GridViews::UserFolder(QStringLiteral("/x/"), QLatin1String(id)), QString()) << id;
    // Only the body dataset given a number adds _1. cdsMain ignores the number, and leaving the
    // number out changes nothing.
    EXPECT_EQ(GridViews::SectionName(QStringLiteral("cdsBody1"), 1), QStringLiteral("cdsBody1_1"));
    EXPECT_EQ(GridViews::SectionName(QStringLiteral("cdsMain"), 1), QStringLiteral("cdsMain"));
    EXPECT_EQ(GridViews::SectionName(QStringLiteral("cdsBody1")), QStringLiteral("cdsBody1"));
}
