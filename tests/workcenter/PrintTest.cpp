/*
 * Tests printing against a fake back end. Its PrintData answer holds two formats, head rows of
 * field, caption and value, and a body of field names, captions and value rows. The Printing
 * fixture sends ExecWork through the host manager with a fixed session list and a key list, and it
 * can ask the document printer which format it would choose. The tests cover printing to PDF
 * through a scripted print dialog, the PDF's title, preview and cancel, an unusable answer
 * reported as an error, the order of format choice, window texts replacing stored values, and
 * values escaped as text.
 */
#include "FakeBackEnd.h"

#include "BackEnd.h"
#include "HostManager.h"
#include "printing/DocumentPrinter.h"
#include "printing/DocumentRenderer.h"
#include "printing/PrintData.h"

#include "core/Exception.h"
#include "core/IniFile.h"
#include "support/ScriptedDialogs.h"

#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

using tessaro::Variant;
using tessaro::VariantList;

namespace {

// Format rows are code, name, head fields and body fields: A uses TA001 and TA003 with no body
// column, and B uses TA003 and TH003. The TA003 value carries markup, which is used to check
// escaping.
Variant printAnswer()
{
    const Variant formats = BackEnd::fromRows({{QStringLiteral("A"), QStringLiteral("Candidate card"), QStringLiteral("TA001,TA003"), QString()},
                                               {QStringLiteral("B"), QStringLiteral("Interview sheet"), QStringLiteral("TA003"), QStringLiteral("TH003")}});
    const Variant head = BackEnd::fromRows({{QStringLiteral("TA001"), QStringLiteral("编号"), QStringLiteral("C0001")},
                                            {QStringLiteral("TA003"), QStringLiteral("姓名"), QStringLiteral("<b>王小明</b>")}});
    const Variant body = Variant::fromList({Variant::fromList({QStringLiteral("TH002"), QStringLiteral("TH003")}),
                                            Variant::fromList({QStringLiteral("日期"), QStringLiteral("结果")}),
                                            BackEnd::fromRows({{QStringLiteral("20260110"), QStringLiteral("通过")}})});
    return Variant::fromList({formats, head, body});
}

// Counts /Type /Page objects; the lookahead keeps /Pages and longer names out of the count.
// Returns -1 if the file cannot be opened or does not start with %PDF. Latin-1 decoding maps each
// byte to one character, so binary streams cannot break the scan.
int pageCount(const QString &pdf)
{
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    if (!text.startsWith(QLatin1String("%PDF")))
        return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
    return int(text.count(page));
}

class Printing : public ::testing::Test
{
protected:
    Printing()
    {
        // Every test starts with the standard answer. FailureIsShownAndReportedAsFalse registers
        // its own answer after this one.
        host.backEnd->on(QStringLiteral("PrintData"), [](VariantList &) { return printAnswer(); });
    }

    // Arguments are a list of user, company, program code and 0, then the parameter, a list of 6,
    // 0 and the keys, then 0 and an empty Variant. The result is whatever the manager returns,
    // read as a bool by the tests.
    Variant execWork(const Variant &keys, const QString &parameter = {})
    {
        VariantList args{Variant::fromList({QStringLiteral("KL"), QStringLiteral("OWJnez49"), QStringLiteral("cndq01"), 0}),
                         parameter, Variant::fromList({6, 0, keys}), 0, Variant()};
        return host.context->manager()->invoke(QStringLiteral("ExecWork"), args);
    }

    // prepare reports the format it chose through the out-parameter; the document it returns is
    // ignored here.
    QString formatUsed(const DocumentPrinter::Request &request)
    {
        QString used;
        host.context->printer().prepare(request, &used);
        return used;
    }

    HostFixture host;
    ScriptedDialogs dialogs;
};

TEST_F(Printing, ExecWorkPrintsACandidateToPdf)
{
    const QString pdf = host.temp.filePath(QStringLiteral("candidate.pdf"));
    // The print dialog's printer is switched to PDF output at a temporary path, so accepting the
    // dialog writes a file instead of printing.
    dialogs.handleDialog([&](QDialog &dialog) {
        QPrinter *printer = dynamic_cast<QPrintDialog &>(dialog).printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(execWork(Variant::fromList({QStringLiteral("C0001")})).toBool());
    EXPECT_GE(pageCount(pdf), 1);
    // The lower-case program code reaches the back end upper-cased, and the keys go as a list of
    // just the key string.
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("PrintData")),
              QStringList({QStringLiteral("PrintData(\"OWJnez49\", \"OWJnez49\", \"CNDQ01\", [\"C0001\"])")}));
}

// The PDF names the record it holds: its title is the print code and the
// keys (PDF text strings are UTF-16, high byte first).
TEST_F(Printing, APdfFileHoldsTheRecordsKey)
{
    const QString pdf = host.temp.filePath(QStringLiteral("card.pdf"));
    const DocumentPrinter::Request request =
            DocumentPrinter::requestOf(host.context->session(), Variant(), Variant::fromList({QString(), QString(), QStringLiteral("cndq01")}),
                                       Variant::fromList({6, 0, Variant::fromList({true, QStringLiteral("C0001")})}));
    // A leading true among the keys turns on preview; printToPdf writes the file without any
    // dialog.
    EXPECT_TRUE(request.preview);
    host.context->printer().printToPdf(request, pdf);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GE(pageCount(pdf), 1);
    // Builds the expected title as UTF-16 bytes, high byte first. For ASCII each character becomes
    // a zero byte followed by the character, so 'C' gives 00 43.
    QByteArray title;
    for (const QChar c : QStringLiteral("CNDQ01 C0001"))
        title.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    EXPECT_TRUE(bytes.contains(title));
}

TEST_F(Printing, PreviewOrCancelledPrint)
{
    // A leading true among the keys asks for the preview.
    dialogs.handleDialog([](QDialog &) { return int(QDialog::Rejected); });
    // Rejecting the preview still yields true, and the leading true is stripped from the keys sent
    // to PrintData.
    EXPECT_TRUE(execWork(Variant::fromList({true, QStringLiteral("C0001")})).toBool());
    // Only the preview dialog was shown; no print dialog came up.
    EXPECT_EQ(dialogs.dialogNames(), QStringList({QStringLiteral("dlgPrintPreview")}));
    EXPECT_TRUE(host.backEnd->log.last().endsWith(QStringLiteral("[\"C0001\"])")));
    // The print dialog cancelled: nothing printed, false to the module.
    EXPECT_FALSE(execWork(Variant::fromList({QStringLiteral("C0001")})).toBool());
}

TEST_F(Printing, FailureIsShownAndReportedAsFalse)
{
    host.backEnd->on(QStringLiteral("PrintData"), [](VariantList &) {
        // An answer of only two empty row sets cannot be used. The failure appears as one error
        // dialog and comes back to the module as false.
        return Variant::fromList({BackEnd::fromRows({}), BackEnd::fromRows({})});
    });
    EXPECT_FALSE(execWork(Variant::fromList({QStringLiteral("C9999")})).toBool());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().first().request.kind, tessaro::DialogKind::Error);
}

TEST_F(Printing, FormatFromParameterThenWorkstationDefaultThenFirst)
{
    DocumentPrinter::Request request =
            DocumentPrinter::requestOf(host.context->session(), Variant(), Variant::fromList({QString(), QString(), QStringLiteral("CNDQ01")}),
                                       Variant::fromList({6, 0, Variant::fromList({QStringLiteral("K=1")})}));
    // With no format named and no defaults file yet, the first format, A, is used.
    EXPECT_EQ(formatUsed(request), QStringLiteral("A"));

    tessaro::IniFile defaults;
    // The key of the workstation default joins the program code and the key, with '=' written as
    // $EQUAL$. So K=1 for CNDQ01 gives CNDQ01_K$EQUAL$1, which selects B here.
    defaults.setValue(QStringLiteral("VoucherFormatDef"), QStringLiteral("CNDQ01_K$EQUAL$1"), QStringLiteral("B"));
    ASSERT_TRUE(defaults.save(host.temp.filePath(QStringLiteral("UserDef.ini"))));
    EXPECT_EQ(formatUsed(request), QStringLiteral("B"));

    // A named format wins over the workstation default. An unknown name falls back to the first
    // format, A, not to the default B.
    request.formatName = QStringLiteral("A");
    EXPECT_EQ(formatUsed(request), QStringLiteral("A"));
    request.formatName = QStringLiteral("gone");
    EXPECT_EQ(formatUsed(request), QStringLiteral("A"));
}

TEST_F(Printing, TheSheetShowsWhatTheWindowShows)
{
    // The window's texts of a column stand in for the stored value; the body's
    // only when they are for the same rows.
    const Variant head = Variant::fromList({ Variant::fromList({ QStringLiteral("TA003"), QStringLiteral("王小明 (shown)") }) });
    const Variant oneRow = Variant::fromList(
        { Variant::fromList({ Variant::fromList({ QStringLiteral("TH002"), QStringLiteral("2026/01/10") }) }) });
    const struct {
        const char *name;
        Variant body;
        bool bodyShown;
    } cases[] = {
        { "same rows", oneRow, true },
        { "other rows", Variant::fromList({}), false },
    };
    for (const auto &c : cases) {
        const DocumentPrinter::Request request = DocumentPrinter::requestOf(host.context->session(), Variant(),
            Variant::fromList({ QString(), QString(), QStringLiteral("cndq01") }),
            Variant::fromList({ 6, 0, Variant::fromList({ false, Variant::fromList({ head, c.body }), QStringLiteral("C0001") }) }));
        // requestOf strips the preview flag and the window texts, leaving only the record key.
        EXPECT_EQ(request.keys, VariantList({ QStringLiteral("C0001") })) << c.name;
        const QString sheet = host.context->printer().prepare(request)->toPlainText();
        EXPECT_TRUE(sheet.contains(QStringLiteral("王小明 (shown)"))) << c.name;
        EXPECT_EQ(sheet.contains(QStringLiteral("2026/01/10")), c.bodyShown) << c.name;
        EXPECT_EQ(sheet.contains(QStringLiteral("20260110")), !c.bodyShown) << c.name;
    }
}

TEST_F(Printing, TheFormatPicksColumnsAndValuesStayText)
{
    const PrintData data = PrintData::fromAnswer(printAnswer());
    // Format B selects only TA003 from the head and TH003 from the body, so TA001's value and
    // TH002's date are left out.
    const QString sheet = DocumentRenderer::html(data, data.format(QStringLiteral("B")), QString());
    // The markup in the value is escaped, so it prints as literal text instead of bold.
    EXPECT_TRUE(sheet.contains(QStringLiteral("&lt;b&gt;王小明&lt;/b&gt;")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("C0001")));   // TA001 is not in format B
    EXPECT_TRUE(sheet.contains(QStringLiteral("通过")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("20260110"))); // TH002 neither
    // An answer that is not an array of parts is refused with a tessaro::Exception.
    EXPECT_THROW(PrintData::fromAnswer(Variant(QStringLiteral("nonsense"))), tessaro::Exception);
}

} // namespace
