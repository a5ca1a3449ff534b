#pragma once

#include "forms/VoredirCF.h"
#include "support/FakeHost.h"

// A framework form on fake host services, with the converter settings a test
// chooses. Created stand-alone: the fake manager answers the start.
class TestForm : public TfrmVoredir
{
public:
    explicit TestForm(FakeHost &host)
        : TfrmVoredir(nullptr)
    {
        Q_UNUSED(host);
    }

    quint8 FormConversionMode() const override { return quint8(conversionMode); }
    QString DisplayCodePage() const override { return displayCodePage; }
    QString SystemCodePage() const override { return systemCodePage; }
    // Enough of a simplified-to-traditional table for the texts under test.
    QString ToTraditional(const QString &text) const override
    {
        QString t = text;
        const QList<QPair<QString, QString>> pairs = {
                {QStringLiteral("确"), QStringLiteral("確")}, {QStringLiteral("续"), QStringLiteral("續")}, {QStringLiteral("继"), QStringLiteral("繼")},
                {QStringLiteral("断"), QStringLiteral("斷")}, {QStringLiteral("帮"), QStringLiteral("幫")},
                {QStringLiteral("权"), QStringLiteral("權")}, {QStringLiteral("录"), QStringLiteral("錄")},
        };
        for (const auto &p : pairs)
            t.replace(p.first, p.second);
        return t;
    }
    void AfterMessage() override { ++afterMessageCalls; }

    int conversionMode = 0;
    QString displayCodePage = QStringLiteral("936");
    QString systemCodePage = QStringLiteral("936");
    int afterMessageCalls = 0;
};

// Registers the fake manager, then builds the form (the constructor may start
// stand-alone and call the manager).
inline TestForm *makeTestForm(FakeHost &host)
{
    host.registerManager();
    return new TestForm(host);
}
