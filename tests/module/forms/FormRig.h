#pragma once

#include "ServerFixture.h"
#include "forms/SingleCF.h"
#include "services/ServicesObject.h"
#include "support/FakeHost.h"
#include "support/ScriptedDialogs.h"

#include <QPointer>
#include <functional>
#include <memory>

// A single-table window started as the host starts it, on the test
// databases: the server objects are created in-process over the loopback
// address, the host's validator, lookup and counter services go to the
// server's services back end, and every dialog is scripted.
class FormRig
{
public:
    struct Start {
        QString user = QStringLiteral("KL");
        int runMode = 0;
        QString startText;
        tessaro::Variant runParam;
        quint16 allowed = TfrmVoredir::AllOperations;
        // With a display code page the demo client's language packages are installed.
        QString uiCodePage;
        // Builds the window; a plain single-table window when empty.
        std::function<TfrmSingle *()> window;
    };

    FormRig(const std::shared_ptr<tessaro::server::Storage> &storage, const Start &start);
    ~FormRig();
    FormRig(const FormRig &) = delete;
    FormRig &operator=(const FormRig &) = delete;

    // Shows the window and lets its first show run.
    void show();
    // Catalogue message ids shown since the last clear ("C000001").
    QStringList shownIds() const;
    void clearShown();
    tessaro::ClientDataSet *main() const { return form->cdsMain(); }
    bool enabled(const QString &component) const;

    ScriptedDialogs dialogs;
    FakeHost host;
    std::shared_ptr<tessaro::server::ServicesObject> services;
    QPointer<TfrmSingle> form;
};

// Direct statements on the test company database, for the states a test starts from.
void execSql(tessaro::server::Storage &storage, const QString &sql);
QString firstCandidate(tessaro::server::Storage &storage);

// The server tests' databases with a window on them.
class FormTest : public tessaro::server::test::ServerFixture
{
protected:
    void TearDown() override;
    // Builds the window (KL, every operation allowed unless told otherwise).
    void start(const FormRig::Start &start = {});
    void start(const QString &user);
    std::unique_ptr<FormRig> rig;
};
