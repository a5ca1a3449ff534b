#pragma once

#include <QString>

// The workstation's default print formats: section "VoucherFormatDef" of
// "UserDef.ini" in the client folder. The module writes the defaults; the
// host reads them when it prints.
class VoucherDefaults
{
public:
    explicit VoucherDefaults(QString fileName);

    // "UserDef.ini" in the client folder of the client configuration.
    static QString defaultFileName();
    // Key of a program and voucher key: "CNDI02_" + key, "=" written "$EQUAL$".
    static QString keyOf(const QString &program, const QString &voucherKey);

    // The default format's name; empty when none is set ("<New>").
    QString formatFor(const QString &program, const QString &voucherKey) const;

private:
    QString m_fileName;
};
