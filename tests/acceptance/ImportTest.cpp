// A clerk imports candidates at the real program: the window's own export
// comes back unchanged, and a file with a bad row stores only the good ones
// and lists the bad one with its message.
#include "Clerk.h"
#include "Installation.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>

namespace {

const QString Window = QStringLiteral("frmCndI02");
const QString Import = QStringLiteral("frmImport");

QString in(const QString &window, const QString &name)
{
    return window + QLatin1Char('/') + name;
}

// What the export shows of a candidate; an empty text and none show alike.
QString shown();
// Each column is wrapped in COALESCE, so a NULL and an empty text both read as the empty text and
// compare equal, where rows() would otherwise give "<null>" for one and "" for the other.
const QString ShownColumns
    = QStringLiteral("TA001, TA002, TA003, TA007, TA045, TA008, TA046, TA044, TA009, TA015, TA016, "
                     "TA037, TA004, TA033, TA034, TA010, TA010C, TA047, TA048, TA012, TA013, TA014, "
                     "TA011, TA011C, TA017, TA042, TA043, TA035, TA036, TA022, TA023, TA026, TA027, "
                     "TA028, TA029, TA031, TA024, TA025, TA030");

// Builds the select list, e.g. "COALESCE(TA001, ''), COALESCE(TA002, ''), …", in the order of
// ShownColumns.
QString shown()
{
    QStringList columns;
    const QStringList names = ShownColumns.split(QStringLiteral(", "));
    for (const QString &c : names)
        columns.append(QStringLiteral("COALESCE(%1, '')").arg(c));
    return columns.join(QStringLiteral(", "));
}

class ImportDay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Written before the Clerk starts the host, so the setting is already in the file when the
        // host starts.
        installation.setClientSetting(QStringLiteral("CodePage"), QStringLiteral("UICodePage"), QStringLiteral("936"));
        clerk = std::make_unique<Clerk>(installation);
        clerk->openCandidates();
        // Uses the default 15 s; the result is not checked, so a window that stays empty shows up
        // only in later expectations.
        clerk->waitUntil([&] { return !clerk->text(in(Window, QStringLiteral("edTA001"))).isEmpty(); });
    }

    // Opens the import window on `path` and checks the whole file.
    void check(const QString &path)
    {
        clerk->click(in(Window, QStringLiteral("miImport")));
        clerk->waitFor(Import);
        clerk->type(in(Import, QStringLiteral("edFile")), path);
        clerk->key(in(Import, QStringLiteral("edFile")), QStringLiteral("Return"));
        // Gives the Return key's effects time to appear before the windows are listed.
        clerk->settle(300);
        // Enter opened the file and nothing else.
        const QString front = QString::fromUtf8(QJsonDocument(clerk->windows()).toJson());
        // Return in the file field must not also open a file dialog; the whole window list is
        // printed if it did.
        EXPECT_FALSE(front.contains(QStringLiteral("QFileDialog"))) << front.toStdString();
        clerk->click(in(Import, QStringLiteral("btnCheck")));
        // The check may take up to 60 s. The wait's result is ignored, so a check that never
        // finishes surfaces in the assertions that follow.
        clerk->waitUntil(
            [&] {
                return clerk->text(in(Import, QStringLiteral("lblSummary"))).startsWith(QStringLiteral("检查完成"));
            },
            60000);
    }

    void importChecked()
    {
        clerk->click(in(Import, QStringLiteral("btnImport")));
        // As in check(), a summary that never changes is caught only by the later database
        // expectations.
        clerk->waitUntil(
            [&] { return clerk->text(in(Import, QStringLiteral("lblSummary"))).startsWith(QStringLiteral("已导入")); },
            60000);
    }

    QString exportedFile()
    {
        // Returns the first CNDI02_*.xls found anywhere under the root, or an empty text when
        // there is none; with several exports, which one comes first is up to the iterator.
        QDirIterator it(
            installation.root(), { QStringLiteral("CNDI02_*.xls") }, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    Installation installation;
    std::unique_ptr<Clerk> clerk;
};

} // namespace

TEST_F(ImportDay, TheWindowsOwnExportImportsBackUnchangedIntoAnEmptyTalentPool)
{
    const QList<QStringList> before
        = installation.rows(QStringLiteral("SELECT %1 FROM CNDTA ORDER BY TA001").arg(shown()));
    // The demo data must hold candidates, or the round trip would prove nothing.
    ASSERT_FALSE(before.isEmpty());
    // Ctrl+F2 in the window starts the export; the message box it raises is answered with the
    // given caption.
    clerk->key(Window, QStringLiteral("Ctrl+F2"));
    clerk->message();
    clerk->answer(QStringLiteral("否"));
    clerk->settle(300);
    const QString file = exportedFile();
    ASSERT_FALSE(file.isEmpty());

    // Both tables are emptied, CNDTH first, so the import starts from an empty pool.
    installation.exec(QStringLiteral("DELETE FROM CNDTH"));
    installation.exec(QStringLiteral("DELETE FROM CNDTA"));
    check(file);
    // An empty report grid means the check found no bad row in the export.
    EXPECT_EQ(0, clerk->grid(in(Import, QStringLiteral("gdReport"))).value(QStringLiteral("rows")).toInt());
    importChecked();

    EXPECT_EQ(before, installation.rows(QStringLiteral("SELECT %1 FROM CNDTA ORDER BY TA001").arg(shown())));
    // Every imported row is expected to carry the logged-in user (KL by default) as creator.
    EXPECT_EQ(QStringLiteral("KL"), installation.value(QStringLiteral("SELECT MIN(CREATOR) FROM CNDTA")));
}

TEST_F(ImportDay, ABadRowIsListedWithItsMessageAndOnlyTheGoodRowsAreStored)
{
    const QString path = installation.root() + QStringLiteral("/job-fair.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // UTF-8 with CRLF line ends. In the first data row the quoted "8,000" stays one field despite
    // its comma, and is expected to be stored as 8000.00 with TA009 = 2. The second data row is
    // expected to be listed in the report and not stored.
    file.write(QStringLiteral("姓名,身份证号,性别,期望工资\r\n"
                              "赵敏,11010519491231002X,女,\"8,000\"\r\n"
                              "钱多,110105194912310021,男,9000\r\n")
                   .toUtf8());
    file.close();
    // Read as text through value() and compared as text below; e.g. "12" becomes "13" after one
    // good row.
    const QString count = installation.value(QStringLiteral("SELECT COUNT(*) FROM CNDTA"));

    check(path);
    const QJsonObject report = clerk->grid(in(Import, QStringLiteral("gdReport")));
    ASSERT_EQ(1, report.value(QStringLiteral("rows")).toInt());
    const QString shown = QString::fromUtf8(QJsonDocument(report).toJson());
    EXPECT_TRUE(shown.contains(QStringLiteral("校验码"))) << shown.toStdString();
    importChecked();

    EXPECT_EQ(QString::number(count.toInt() + 1), installation.value(QStringLiteral("SELECT COUNT(*) FROM CNDTA")));
    EXPECT_EQ(QStringLiteral("8000.00|2"),
        installation.value(QStringLiteral("SELECT printf('%.2f', TA012) || '|' || TA009 FROM CNDTA WHERE TA003 = ?"),
            { QStringLiteral("赵敏") }));
    EXPECT_TRUE(
        installation.value(QStringLiteral("SELECT TA001 FROM CNDTA WHERE TA003 = ?"), { QStringLiteral("钱多") })
            .isEmpty());
}
