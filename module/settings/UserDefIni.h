#pragma once

#include "core/IniFile.h"

#include <QString>

// The workstation's user defaults, "UserDef.ini" in the client folder. Only
// the section "VoucherFormatDef" is used: key "<PROGRAM>_<format key>" (every
// "=" of the format key written "$EQUAL$"), value the default voucher format.
// Made for one operation: the file is read when the object is created.
class TUserDefIni
{
public:
    static inline const QString NoFormat = QStringLiteral("<New>");

    // `fileName` empty: the client folder's "UserDef.ini".
    explicit TUserDefIni(const QString &fileName = {});

    QString Get(const QString &program, const QString &key) const;
    // "<New>" in any letter case deletes the key. False when the file cannot be written.
    bool Set(const QString &program, const QString &key, const QString &value);
    bool Delete(const QString &program, const QString &key);
    const QString &FileName() const { return m_fileName; }

private:
    static QString keyOf(const QString &program, const QString &key);
    bool save();

    QString m_fileName;
    tessaro::IniFile m_file;
};
