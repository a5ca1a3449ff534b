// TdmCndI02: the query result as a plain text file that a spreadsheet opens.
#include "candidate/CndI02CD.h"

#include "core/CodePage.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "data/FieldType.h"
#include "datamodules/ExportCells.h"
#include "datamodules/FieldWriter.h"
#include "export/ExportFiles.h"
#include "export/OleExcel.h"
#include "export/ShowStatusCF.h"
#include "localisation/CodeConverter.h"
#include "session/Brokers.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

using tessaro::ClientDataSet;
using tessaro::DataSetEvent;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;

namespace {

enum class CellKind { Text, Plain, YesNo, None };

CellKind cellKind(FieldType type)
{
    if (type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo)
        return CellKind::Text;
    const bool wholeOrFraction
        = tessaro::FieldTypes::isNumeric(type) && type != FieldType::LargeInt && type != FieldType::AutoInc;
    if (type == FieldType::FixedChar || wholeOrFraction)
        return CellKind::Plain;
    if (type == FieldType::Boolean)
        return CellKind::YesNo;
    return CellKind::None;
}

// One cell of the tab-separated text: a tab or a line break inside a value
// would move every later column or split the record, and a value that
// starts like a formula is written as text for the spreadsheet that opens it.
QString plainCell(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    static const QString formulaStarts = QStringLiteral("=+-@");
    if (!text.isEmpty() && formulaStarts.contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    return text;
}

QString withSlash(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    return native.endsWith(QDir::separator()) ? native : native + QDir::separator();
}

} // namespace

QStringList TdmCndI02::PlainTextLines(ClientDataSet *dataSet, QWidget *window, bool &ok)
{
    QStringList lines;
    const QList<Field *> fields = dataSet->fields();
    const int n = int(fields.size());
    QString header;
    for (int i = 0; i < n; ++i) {
        if (!fields.at(i)->isVisible())
            continue;
        header += fields.at(i)->displayLabel();
        if (i < n - 1)
            header += QLatin1Char('\t');
    }
    lines.append(header);

    TfrmShowStatus status(window);
    status.ShowProgress(ExportText(QStringLiteral("TfrmCndI02"), QStringLiteral("sStatTransExcel"),
                            QStringLiteral("查询结果转 Excel 文件进度")),
        0, dataSet->recordCount());
    try {
        FetchAllRows(dataSet, &status);
        status.SetMaximum(dataSet->recordCount());
        const tessaro::Bookmark mark = dataSet->bookmark();
        {
            ControlsHeldBack held(*dataSet);
            RecordEventSuspension quiet(*dataSet, { DataSetEvent::BeforeScroll, DataSetEvent::AfterScroll }, true);
            for (dataSet->first(); !dataSet->eof(); dataSet->next()) {
                if (!status.StepProgress()) {
                    ok = false;
                    break;
                }
                QString line;
                for (int i = 0; i < n; ++i) {
                    Field *field = fields.at(i);
                    if (!field->isVisible())
                        continue;
                    const bool more = i < n - 1;
                    switch (cellKind(field->dataType())) {
                    case CellKind::Text:
                        line += plainCell(CodedCaption(dataSet, window, field->displayText(), field->fieldName()));
                        // The identity number stays text when a spreadsheet reads it.
                        if (field->fieldName().compare(QLatin1String("TA008"), Qt::CaseInsensitive) == 0)
                            line += QChar(3);
                        break;
                    case CellKind::Plain:
                        line += field->displayText();
                        break;
                    case CellKind::YesNo:
                        line += field->asBoolean() ? QLatin1Char('Y') : QLatin1Char('N');
                        break;
                    case CellKind::None:
                        continue;
                    }
                    if (more)
                        line += QLatin1Char('\t');
                }
                lines.append(line);
            }
        }
        if (mark != tessaro::NoBookmark && dataSet->bookmarkValid(mark))
            dataSet->gotoBookmark(mark);
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
        ok = false;
    }
    status.CloseProgress();
    return lines;
}

bool TdmCndI02::ExportPlainText(ClientDataSet *dataSet, QWidget *window, const QStringList &texts)
{
    if (!dataSet || !dataSet->isActive() || dataSet->isEmpty())
        return true;
    auto text = [&texts](int line) { return line < texts.size() ? texts.at(line) : QString(); };
    auto format = [](const QString &pattern, const tessaro::VariantList &args) {
        return tessaro::Format(pattern, args).trimmed();
    };
    bool ok = true;
    const QStringList lines = PlainTextLines(dataSet, window, ok);

    const QString folder = ExportFolder();
    if (!ExportFiles::EnsureFolder(folder)) {
        ExportWarn(ExportOwner(), format(text(0), { QDir::toNativeSeparators(folder) }));
        return false;
    }
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    const QString fileName
        = program + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) + ".xls";
    const QString path = QDir(folder).filePath(fileName);
    bool codePageOk = false;
    int codePage = Converter() ? Converter()->DataCodePage().toInt(&codePageOk) : 0;
    if (!codePageOk || codePage <= 0)
        codePage = tessaro::CodePage::system();
    // GB18030 reads as code page 936 and keeps the characters GBK lacks.
    if (codePage == tessaro::CodePage::GBK)
        codePage = tessaro::CodePage::GB18030;
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly)
        && file.write(tessaro::CodePage::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), codePage))
            >= 0
        && file.commit();
    if (!saved) {
        ExportWarn(ExportOwner(), format(text(5), { withSlash(folder), fileName }));
        return false;
    }
    const QString question = format(text(1), { QStringLiteral("\r"), withSlash(folder), fileName })
        + QStringLiteral("\r\r") + text(2).trimmed() + QStringLiteral("\r\r") + text(3).trimmed();
    if (ExportAskYesNo(ExportOwner(), question)) {
        try {
            TOLEExcel &excel = *OLEExcel1();
            excel.ConnectApplication(true);
            excel.ShowApplication(true);
            excel.OpenWorkbook(path);
        } catch (const std::exception &) {
            ExportWarn(ExportOwner(), format(text(4), { QStringLiteral("EXCEL") }));
        }
    }
    return ok;
}
