/*
 * Prepares a client folder for localisation tests, with `configure` writing the code-page settings
 * and `writePackage` writing `.Lng` files.
 */
#pragma once

#include "ClientFolderFixture.h"

// A client installation with a chosen system, display and data code page.
class LocalisationFixture : public ClientFolderFixture
{
protected:
    // A null `ui` leaves `UICodePage` out of the ini, the case where the system code page decides.
    void configure(int systemCodePage, const char *ui, const char *db = "936")
    {
        tessaro::CodePage::setSystem(systemCodePage);
        writeRegistry();
        QByteArray text = "[CodePage]\n";
        if (ui)
            text += QByteArray("UICodePage=") + ui + "\n";
        text += QByteArray("DBCodePage=") + db + "\n";
        writeClientIni(text);
    }
    void writePackage(const char *language, const QString &className, const QByteArray &xml)
    {
        writeFile(QStringLiteral("client/MultiLanguage/%1/%2.Lng").arg(QLatin1String(language), className), xml);
    }
};
