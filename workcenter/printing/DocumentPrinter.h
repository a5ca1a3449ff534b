#pragma once

#include "services/BackEndLink.h"

#include <QString>

#include <memory>

struct HostSession;
class QPrinter;
class QTextDocument;
class QWidget;

// Prints a document for a program (ExecWork mode 0): the back end gives the
// document and its print formats, the workstation default picks the format,
// and Qt Print Support previews it or prints it (a PDF file is a printer too).
class DocumentPrinter
{
public:
    struct Request {
        QString companyId;
        QString userId;
        QString databaseName;
        QString program;
        tessaro::VariantList keys;
        bool preview = false;
        // The texts the program's window shows: [[[column, text], ...] of
        // the head, [row, ...] of the body]; they stand in for the stored
        // values (codes, raw dates) on the sheet.
        tessaro::Variant shown;
        // Empty: the workstation default, else the first format.
        QString formatName;
    };

    explicit DocumentPrinter(BackEndLink link);

    // "UserDef.ini" with the workstation defaults; empty: none.
    void setDefaultsFile(const QString &fileName) { m_defaultsFile = fileName; }

    // ExecWork's arguments: descriptor [user, company, print code, window],
    // parameter (a format name, or empty), options [kind, preview, keys]; a
    // leading boolean in keys is the preview flag as well.
    static Request requestOf(const HostSession &session, const tessaro::Variant &parameter,
                             const tessaro::Variant &descriptor, const tessaro::Variant &options);

    // Fetches the document and lays it out; raises tessaro::Exception.
    std::unique_ptr<QTextDocument> prepare(const Request &request, QString *formatUsed = nullptr) const;
    // Previews or prints through the dialog seam; false when the user cancelled.
    bool print(const Request &request, QWidget *parent = nullptr) const;
    // Writes the document as a PDF file; raises tessaro::Exception.
    void printToPdf(const Request &request, const QString &fileName) const;

private:
    BackEndLink m_link;
    QString m_defaultsFile;
};
