#pragma once

#include "core/Variant.h"

#include <QList>
#include <QStringList>

// A print format (a row of WARRANT as the back end gives it): which head and
// body columns the document shows; empty lists mean all of them.
struct PrintFormat {
    QString name;
    QString title;
    QStringList headColumns;
    QStringList bodyColumns;
};

// What the back end's PrintData answers:
// [formats, head, body] with
//   formats: [[name, title, head columns "A,B", body columns "C,D"], ...]
//   head:    [[column, caption, value], ...]
//   body:    [[column, ...], [caption, ...], [[value, ...], ...]]   (optional)
struct PrintData {
    QList<PrintFormat> formats;
    QStringList headColumns;
    QStringList headCaptions;
    QStringList headValues;
    QStringList bodyColumns;
    QStringList bodyCaptions;
    QList<QStringList> bodyRows;

    // Raises tessaro::Exception when the answer has not that shape.
    static PrintData fromAnswer(const tessaro::Variant &answer);

    // The format named `name`; else the first; else one that shows everything.
    PrintFormat format(const QString &name) const;
};
