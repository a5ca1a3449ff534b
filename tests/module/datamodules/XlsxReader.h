/*
 * Reads a written xlsx workbook back for tests: the external unzip tool returns each package part
 * as text, and pugixml parses it. The constructor loads the style and shared-string tables, then
 * the sheet names. cells() resolves each cell's text and looks up its style index in those tables
 * to get the number format and font colour. Elements are matched by local-name, so namespace
 * prefixes in the parts make no difference.
 */
#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

// Reads a written workbook back: the sheet XML unzipped, each cell with its
// type, text and style (number format and font colour).
struct XlsxCell {
    QString type; // "n" number, "s"/"inlineStr"/"str" text, "" blank
    QString text;
    QString format; // the number format's code, "@" for the built-in text format
    QString color; // the font's rgb, empty when none
};

class XlsxReader
{
public:
    explicit XlsxReader(const QString &path)
        : m_path(path)
    {
        loadStyles();
        const QString book = part(QStringLiteral("xl/workbook.xml"));
        pugi::xml_document doc;
        // A missing part comes back as empty text, which yields no sheet names.
        doc.load_string(book.toStdString().c_str());
        for (const auto &node : doc.select_nodes("//*[local-name()='sheet']"))
            m_sheetNames.append(QString::fromUtf8(node.node().attribute("name").value()));
    }

    const QStringList &sheetNames() const { return m_sheetNames; }

    // "A1" -> cell, of sheet n (from 1).
    QHash<QString, XlsxCell> cells(int sheet = 1) const
    {
        QHash<QString, XlsxCell> result;
        pugi::xml_document doc;
        // Sheet n is read from the part named sheetN.xml, not looked up through the workbook's
        // sheet order.
        const std::string xml = part(QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)).toStdString();
        doc.load_string(xml.c_str());
        for (const auto &node : doc.select_nodes("//*[local-name()='c']")) {
            const pugi::xml_node c = node.node();
            XlsxCell cell;
            cell.type = QString::fromUtf8(c.attribute("t").value());
            const pugi::xml_node v = c.child("v");
            // Inline strings keep their text under is/t. A shared-string cell holds an index into
            // m_shared, and an index out of range gives empty text.
            if (cell.type == QLatin1String("inlineStr"))
                cell.text = QString::fromUtf8(c.child("is").child("t").text().get());
            else if (cell.type == QLatin1String("s"))
                cell.text = m_shared.value(QString::fromUtf8(v.text().get()).toInt());
            else
                cell.text = QString::fromUtf8(v.text().get());
            // A cell with a value but no t attribute is a number; one with no v element stays
            // blank.
            if (cell.type.isEmpty() && v)
                cell.type = QStringLiteral("n");
            // Cells without s use style 0; a style index outside the loaded table gives an empty
            // format and colour.
            const int style = c.attribute("s").as_int(0);
            cell.format = m_xfFormats.value(style);
            cell.color = m_xfColors.value(style);
            // Keyed by the cell's r reference, for example "A1".
            result.insert(QString::fromUtf8(c.attribute("r").value()), cell);
        }
        return result;
    }

    // The rows of a sheet that hold cells.
    int rowCount(int sheet = 1) const
    {
        pugi::xml_document doc;
        const std::string xml = part(QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)).toStdString();
        doc.load_string(xml.c_str());
        int rows = 0;
        for (const auto &node : doc.select_nodes("//*[local-name()='row']")) {
            // Rows with no child elements are not counted.
            if (node.node().first_child())
                ++rows;
        }
        return rows;
    }

    // The text of one part of the package, as written.
    QString part(const QString &name) const
    {
        QProcess unzip;
        // unzip -p writes the part to standard output, which is read only after the process ends
        // or the 60-second wait expires. A missing part or a missing tool gives empty text.
        unzip.start(QStringLiteral("unzip"), { QStringLiteral("-p"), m_path, name });
        unzip.waitForFinished(60000);
        return QString::fromUtf8(unzip.readAllStandardOutput());
    }

private:
    void loadStyles()
    {
        pugi::xml_document doc;
        const std::string xml = part(QStringLiteral("xl/styles.xml")).toStdString();
        doc.load_string(xml.c_str());
        // Built-in id 0 has an empty code and 49 is text "@"; custom numFmt entries are added over
        // these, and other built-in ids read as empty.
        QHash<int, QString> formats { { 0, QString() }, { 49, QStringLiteral("@") } };
        for (const auto &node : doc.select_nodes("//*[local-name()='numFmt']"))
            formats.insert(node.node().attribute("numFmtId").as_int(),
                QString::fromUtf8(node.node().attribute("formatCode").value()));
        QList<QString> fonts;
        for (const auto &node : doc.select_nodes("//*[local-name()='fonts']/*[local-name()='font']"))
            fonts.append(QString::fromUtf8(node.node().child("color").attribute("rgb").value()));
        int i = 0;
        // The position of each xf in cellXfs is the style index that cells refer to through s.
        for (const auto &node : doc.select_nodes("//*[local-name()='cellXfs']/*[local-name()='xf']")) {
            m_xfFormats.insert(i, formats.value(node.node().attribute("numFmtId").as_int()));
            m_xfColors.insert(i, fonts.value(node.node().attribute("fontId").as_int()));
            ++i;
        }
        pugi::xml_document shared;
        const std::string sxml = part(QStringLiteral("xl/sharedStrings.xml")).toStdString();
        shared.load_string(sxml.c_str());
        // Each si's direct t text is appended in document order, so list positions match the
        // indexes in "s" cells.
        for (const auto &node : shared.select_nodes("//*[local-name()='si']"))
            m_shared.append(QString::fromUtf8(node.node().child("t").text().get()));
    }

    QString m_path;
    QStringList m_sheetNames;
    QHash<int, QString> m_xfFormats;
    QHash<int, QString> m_xfColors;
    QStringList m_shared;
};
