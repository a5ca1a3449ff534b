/*
 * Writes a workbook file through libxlsxwriter in constant-memory mode, into a side file with
 * ".part" appended to its name. CreateStream opens it with its first sheet, WriteData places cells
 * on the current sheet, and AddSheet moves to a new one. CloseStream finishes the file and renames
 * it to its name; Discard closes it and deletes the side file.
 */
#include "export/XLSExport.h"

#include "core/Exception.h"

#include <QFile>

#include <xlsxwriter.h>

struct TXLSExport::Private {
    lxw_workbook *wb = nullptr;
    lxw_worksheet *ws = nullptr;
    QString partial;
    int sheets = 0;
};

TXLSExport::TXLSExport(const QString &fileName)
    : d(std::make_unique<Private>())
    , m_fileName(fileName)
{
}

TXLSExport::~TXLSExport()
{
    Discard();
}

void TXLSExport::CreateStream(const QString &fileName)
{
    Discard();
    m_fileName = fileName;
    d->partial = fileName + QStringLiteral(".part");
    const QByteArray file = QFile::encodeName(d->partial);
    lxw_workbook_options options {};
    // In this mode the library flushes a row once a later row is started, so cells must arrive row
    // by row.
    options.constant_memory = LXW_TRUE;
    d->wb = workbook_new_opt(file.constData(), &options);
    // The library writes its file only on close, so the .part path is opened here to find an
    // unwritable path at the start.
    QFile probe(d->partial);
    if (!d->wb || !probe.open(QIODevice::WriteOnly))
        throw tessaro::Exception(QStringLiteral("create file: %1 failed").arg(fileName));
    probe.close();
    AddSheet(QString());
}

void TXLSExport::AddSheet(const QString &name)
{
    if (!d->wb)
        throw tessaro::Exception(QStringLiteral("The file is not open"));
    const QByteArray utf8 = name.toUtf8();
    d->ws = workbook_add_worksheet(d->wb, name.isEmpty() ? nullptr : utf8.constData());
    if (!d->ws)
        throw tessaro::Exception(QStringLiteral("The sheet %1 cannot be added").arg(name));
    ++d->sheets;
}

void TXLSExport::WriteData(int cellType, int row, int column, const QString &text)
{
    if (!d->ws)
        throw tessaro::Exception(QStringLiteral("The file is not open"));
    lxw_error error;
    if (cellType == ctNumber) {
        bool ok = false;
        // Number cells that do not parse stay text: " 12.5 " becomes the number 12.5, while "1,5"
        // or an empty string is written as a string.
        const double v = text.trimmed().toDouble(&ok);
        error = ok
            ? worksheet_write_number(d->ws, lxw_row_t(row), lxw_col_t(column), v, nullptr)
            : worksheet_write_string(d->ws, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(), nullptr);
    } else {
        error = worksheet_write_string(d->ws, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(), nullptr);
    }
    if (error != LXW_NO_ERROR)
        throw tessaro::Exception(QString::fromUtf8(lxw_strerror(error)));
}

void TXLSExport::StorePage() { }

void TXLSExport::CloseStream()
{
    if (!d->wb)
        return;
    const lxw_error error = workbook_close(d->wb);
    d->wb = nullptr;
    d->ws = nullptr;
    if (error != LXW_NO_ERROR) {
        QFile::remove(d->partial);
        throw tessaro::Exception(QString::fromUtf8(lxw_strerror(error)));
    }
    // QFile::rename does not overwrite, so an existing file of that name is removed first.
    QFile::remove(m_fileName);
    if (!QFile::rename(d->partial, m_fileName)) {
        QFile::remove(d->partial);
        throw tessaro::Exception(QStringLiteral("%1 cannot be written").arg(m_fileName));
    }
    // Cleared so that a later Discard deletes nothing.
    d->partial.clear();
}

void TXLSExport::Discard()
{
    if (d->wb) {
        // Closing writes the side file, which is then deleted; the close's error is ignored.
        workbook_close(d->wb);
        d->wb = nullptr;
        d->ws = nullptr;
    }
    if (!d->partial.isEmpty())
        QFile::remove(d->partial);
    d->partial.clear();
}
