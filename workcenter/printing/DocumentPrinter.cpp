/*
 * Turns a print request from a module into a rendered document and sends it to a printer, a
 * preview or a PDF file. requestOf packs the call's values, taking identity from the session.
 * prepare fetches the print data over the back-end link, overlays the texts the window shows,
 * picks the format and renders a QTextDocument. print and printToPdf each call prepare and own the
 * resulting document only for the length of their call.
 */
#include "printing/DocumentPrinter.h"

#include "HostSession.h"
#include "printing/DocumentRenderer.h"
#include "printing/PrintData.h"
#include "printing/VoucherDefaults.h"

#include "core/Dialogs.h"
#include "core/Exception.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPrintDialog>
#include <QHash>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

using tessaro::Variant;
using tessaro::VariantList;

DocumentPrinter::DocumentPrinter(BackEndLink link)
    : m_link(std::move(link))
{
}

DocumentPrinter::Request DocumentPrinter::requestOf(const HostSession &session, const Variant &parameter,
                                                    const Variant &descriptor, const Variant &options)
{
    Request request;
    // The session's user and company, not what the caller claims.
    request.companyId = session.companyId;
    request.userId = session.userId;
    request.databaseName = session.databaseName;
    if (descriptor.isArray() && descriptor.length() > 2)
        request.program = descriptor.at(2).toString().trimmed().toUpper();
    request.formatName = parameter.isText() ? parameter.toString().trimmed() : QString();
    if (options.isArray() && options.length() > 2) {
        // Only the value 1 asks for a preview; anything else, including a non-number, means the
        // print dialog.
        request.preview = options.at(1).toInt64Or(0) == 1;
        request.keys = options.at(2).toList();
    }
    // A leading Boolean in the keys overrides the preview flag, and a following array carries the
    // window's texts; both are taken off, so keys holds only the record's keys. Example: [true,
    // shown, k] gives preview true, that shown array, and keys [k].
    if (!request.keys.isEmpty() && request.keys.first().kind() == Variant::Kind::Boolean)
        request.preview = request.keys.takeFirst().toBool();
    if (!request.keys.isEmpty() && request.keys.first().isArray())
        request.shown = request.keys.takeFirst();
    return request;
}

namespace {

QHash<QString, QString> textsByColumn(const Variant &pairs)
{
    QHash<QString, QString> texts;
    if (!pairs.isArray())
        return texts;
    for (const Variant &pair : pairs.toList()) {
        // Column names are upper-cased so matching ignores case; pairs that are not arrays of at
        // least two elements are skipped, and a repeated column keeps its last text.
        if (pair.isArray() && pair.length() >= 2)
            texts.insert(pair.at(pair.lowBound()).toString().toUpper(), pair.at(pair.lowBound() + 1).toString());
    }
    return texts;
}

// The sheet shows what the window shows: the window's texts replace the
// stored values of the same columns (the body's only when its rows are the
// same rows).
void showAsTheWindow(PrintData &data, const Variant &shown)
{
    if (!shown.isArray() || shown.length() < 2)
        return;
    const QHash<QString, QString> head = textsByColumn(shown.at(shown.lowBound()));
    for (int i = 0; i < data.headColumns.size() && i < data.headValues.size(); ++i) {
        const auto text = head.constFind(data.headColumns.at(i).toUpper());
        if (text != head.constEnd())
            data.headValues[i] = *text;
    }
    const Variant body = shown.at(shown.lowBound() + 1);
    // Body texts are matched to rows by position, so they are used only when the row counts agree.
    if (!body.isArray() || body.length() != data.bodyRows.size())
        return;
    for (int r = 0; r < data.bodyRows.size(); ++r) {
        const QHash<QString, QString> row = textsByColumn(body.at(body.lowBound() + r));
        QStringList &cells = data.bodyRows[r];
        for (int c = 0; c < data.bodyColumns.size() && c < cells.size(); ++c) {
            const auto text = row.constFind(data.bodyColumns.at(c).toUpper());
            if (text != row.constEnd())
                cells[c] = *text;
        }
    }
}

} // namespace

std::unique_ptr<QTextDocument> DocumentPrinter::prepare(const Request &request, QString *formatUsed) const
{
    if (request.program.isEmpty())
        throw tessaro::Exception(QCoreApplication::translate("DocumentPrinter", "No print code was given."));
    VariantList args{request.companyId, request.databaseName, request.program, Variant::fromList(request.keys)};
    PrintData data = PrintData::fromAnswer(forwardCall(m_link, QStringLiteral("PrintData"), args, 4));
    showAsTheWindow(data, request.shown);

    QString name = request.formatName;
    // Without a requested format, the voucher defaults file, when one is set, chooses by print
    // code and first key.
    if (name.isEmpty() && !m_defaultsFile.isEmpty()) {
        const QString voucherKey = request.keys.isEmpty() ? QString() : request.keys.first().toString();
        name = VoucherDefaults(m_defaultsFile).formatFor(request.program, voucherKey);
    }
    const PrintFormat format = data.format(name);
    // formatUsed is optional; callers pass null when they do not need the name.
    if (formatUsed)
        *formatUsed = format.name;
    // The footer is company and user, then print code and the current time to the minute,
    // separated by middle dots.
    const QString footer = QStringLiteral("%1 %2 · %3 · %4")
                                   .arg(request.companyId, request.userId, request.program,
                                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return DocumentRenderer::render(data, format, footer);
}

namespace {

// The document's name in print queues and PDF files: the print code and the record's keys.
QString documentName(const DocumentPrinter::Request &request)
{
    // For example, a print code with two keys gives "CODE key1 key2".
    QStringList parts{request.program};
    for (const Variant &key : request.keys)
        parts.append(key.toString());
    return parts.join(QLatin1Char(' '));
}

} // namespace

bool DocumentPrinter::print(const Request &request, QWidget *parent) const
{
    const std::unique_ptr<QTextDocument> document = prepare(request);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName(request));
    if (request.preview) {
        QPrintPreviewDialog preview(&printer, parent);
        preview.setObjectName(QStringLiteral("dlgPrintPreview"));
        // The preview asks for pages whenever it repaints, so the same document is printed again
        // into its printer; capturing it by reference holds because the dialog runs modally inside
        // this call.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&document](QPrinter *target) { document->print(target); });
        tessaro::Dialogs::exec(preview);
        // A preview returns true even when it is closed without printing.
        return true;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dlgPrint"));
    // Cancel returns false and nothing is printed.
    if (tessaro::Dialogs::exec(dialog) != QDialog::Accepted)
        return false;
    document->print(&printer);
    return true;
}

void DocumentPrinter::printToPdf(const Request &request, const QString &fileName) const
{
    const std::unique_ptr<QTextDocument> document = prepare(request);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setDocName(documentName(request));
    document->print(&printer);
    // QTextDocument::print reports no error, so a missing or empty file afterwards is turned into
    // an exception.
    if (!QFileInfo(fileName).exists() || QFileInfo(fileName).size() == 0)
        throw tessaro::Exception(
                QCoreApplication::translate("DocumentPrinter", "The file %1 could not be written.").arg(fileName));
}
