#pragma once

#include "DataFixtures.h"

#include "data/DataSource.h"
#include "forms/VoredirCF.h"
#include "support/ScriptedDialogs.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

// A window that records the lookup requests its controls send.
class LookupWindow : public QWidget
{
public:
    QList<QWidget *> f2Requests;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == LookupRequestEvent::typeOf(LookupRequestEvent::F2)) {
            f2Requests.append(static_cast<LookupRequestEvent *>(event)->control());
            return true;
        }
        return QWidget::event(event);
    }
};

// A shown window with a local dataset of (ID, NAME) rows behind a data source.
class ControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fillLocal(ds, { { 1, "one" }, { 2, "two" }, { 3, "three" } });
        source.setDataSet(&ds);
        window.resize(640, 400);
    }
    void showWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    ScriptedDialogs dialogs;
    tessaro::ClientDataSet ds;
    tessaro::DataSource source;
    LookupWindow window;
};
