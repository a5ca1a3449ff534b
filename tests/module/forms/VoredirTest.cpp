#include "forms/VoredirCF.h"

#include "core/CodePage.h"
#include "support/ScriptedDialogs.h"
#include "support/TestForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QStyle>
#include <QTest>

#include "data/ClientDataSet.h"
#include "data/Field.h"

using namespace tessaro;

TEST(Voredir, ProgramCodeOfModuleFileNames)
{
    const QPair<QString, QString> cases[] = {
            {QStringLiteral("cndi02c.dll"), QStringLiteral("CNDI02")},
            {QStringLiteral("/opt/tessaro/CNDI02C.so"), QStringLiteral("CNDI02")},
            {QStringLiteral("CNDI02.exe"), QStringLiteral("CNDI02")},
            {QStringLiteral("helm.so"), QString()},
            {QStringLiteral("nodot"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmVoredir::ProgramCodeOf(c.first), c.second) << c.first.toStdString();
}

TEST(Voredir, HelpBaseTopics)
{
    const QPair<QString, QString> cases[] = {
            {QStringLiteral("CNDQ01"), QStringLiteral("1401")}, {QStringLiteral("CNDI02"), QStringLiteral("1102")},
            {QStringLiteral("CNDA07"), QStringLiteral("6407")}, {QStringLiteral("CNDM11"), QStringLiteral("8411")},
            {QStringLiteral("CNDR02"), QString()},               {QStringLiteral("CND"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmVoredir::HelpBaseOf(c.first), c.second) << c.first.toStdString();
}

namespace {
class VoredirFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CodePage::setSystem(CodePage::GBK);
        host.messages.insert(QStringLiteral("E000038"), QStringLiteral("参数不足"));
        host.manager->onValue(QStringLiteral("CallHelp"), Variant());
        Variant table = Variant::array2(2, 1);
        table.at(0, 0) = QStringLiteral("ORV002");
        table.at(1, 0) = QStringLiteral("总公司");
        host.counter->onValue(QStringLiteral("GetSysInfo"), table);
        host.validator->on(QStringLiteral("CheckValue"), [](VariantList &args) {
            args[4] = Variant::fromList({QStringLiteral("录入人才库基本信息"), QStringLiteral("CNDR02")});
            return Variant(true);
        });
        form = makeTestForm(host);
        form->SetModuleFileName(QStringLiteral("/opt/tessaro/CNDI02C.so"));
        dialogs.clear();
    }
    void TearDown() override
    {
        if (form)
            form->Free();
        CodePage::setSystem(0);
    }

    Variant startArray(int elements)
    {
        Variant a = Variant::array(elements);
        const Variant values[] = {QStringLiteral("KL"), QStringLiteral("C1"), QStringLiteral("DB1"), 0, QString()};
        for (int i = 0; i < elements; ++i)
            a[i] = values[i];
        return a;
    }

    ScriptedDialogs dialogs;
    FakeHost host;
    QPointer<TestForm> form;
};
} // namespace

TEST_F(VoredirFormTest, HintsAppearQuicklyAndStayLong)
{
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 100);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 500000);
}

TEST_F(VoredirFormTest, ModuleFileWithExeExtensionIsNotHosted)
{
    for (const char *name : {"CNDI02.Exe", "CNDI02.EXE", "cndi02.exe"}) {
        form->SetModuleFileName(QLatin1String(name));
        EXPECT_FALSE(form->IsHosted()) << name;
    }
    form->SetModuleFileName(QStringLiteral("CNDI02C.so"));
    EXPECT_TRUE(form->IsHosted());
}

TEST_F(VoredirFormTest, CaptionIsProgramNameAndCompanySetting)
{
    Variant start = startArray(5);
    ASSERT_TRUE(form->InitWithParams(start));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("录入人才库基本信息[总公司]"));
    EXPECT_EQ(form->ReportProgram(), QStringLiteral("CNDR02"));
    EXPECT_EQ(form->Brokers()->ProgramCode(), QStringLiteral("CNDI02"));
    EXPECT_EQ(form->ProductId(), 7);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(VoredirFormTest, HostedStartWithFourElementsShowsMessageAndCloses)
{
    form->show();
    Variant start = startArray(4);
    ASSERT_TRUE(form->InitWithParams(start));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("参数不足 ")});
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible()) << "the posted close request closed the form";
}

TEST_F(VoredirFormTest, EnterMovesOnExceptInsideAGrid)
{
    auto *first = new QLineEdit(form);
    auto *second = new QLineEdit(form);
    auto *grid = new QTableWidget(2, 2, form);
    QWidget::setTabOrder(first, second);
    QWidget::setTabOrder(second, grid);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), second);

    grid->setFocus();
    grid->setCurrentCell(0, 0);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), grid) << "the grid keeps Enter";
}

TEST_F(VoredirFormTest, F1AsksTheHostForTheFieldTopic)
{
    Variant start = startArray(5);
    form->InitWithParams(start);
    auto *edit = new QLineEdit(form);
    edit->setProperty("dataSetName", QStringLiteral("cdsMain"));
    edit->setProperty("dataField", QStringLiteral("TA005"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    edit->setFocus();
    host.manager->clearLog();
    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_EQ(host.manager->calls.size(), 1);
    EXPECT_EQ(host.manager->log.first().left(8), QStringLiteral("CallHelp"));
    EXPECT_EQ(host.manager->calls.first().value(0), Variant::fromList({QStringLiteral("CND"), QStringLiteral("11021005")}));
}

TEST_F(VoredirFormTest, ExtraRightsEnableByExactY)
{
    auto *x = new QCheckBox(form);
    x->setObjectName(QStringLiteral("X"));
    auto *z = new QCheckBox(form);
    z->setObjectName(QStringLiteral("Z"));
    form->Rights().SetRights(QStringLiteral("A,N,N,XYYYYYYYY"), {}, QStringLiteral("X=Y;;=N;Z=n"));
    x->setEnabled(false);
    form->DeriveCommandRights();
    EXPECT_TRUE(x->isEnabled());
    EXPECT_FALSE(z->isEnabled());
}

TEST_F(VoredirFormTest, LookupRequestEventsReachTheHandlers)
{
    auto *edit = new QLineEdit(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->SetLookupMode(2);
    LookupRequestEvent request(LookupRequestEvent::F2, edit);
    QCoreApplication::sendEvent(form, &request);
    EXPECT_EQ(form->LookupMode(), 0) << "F2 request resets the lookup mode";
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(VoredirFormTest, TraditionalDisplayConvertsLabelsAndStoredText)
{
    form->Free();
    CodePage::setSystem(CodePage::Big5);
    host.writeClientConfig("[CodePage]\nUICodePage=950\nDBCodePage=936\n");
    form = makeTestForm(host);
    form->SetModuleFileName(QStringLiteral("/opt/tessaro/CNDI02C.so"));
    auto *dataSet = new tessaro::ClientDataSet(form->DataModule());
    dataSet->addField(QStringLiteral("TA003"), tessaro::FieldType::String, 10).setDisplayLabel(QStringLiteral("录入姓名"));
    dataSet->addField(QStringLiteral("TA045"), tessaro::FieldType::Float);
    dataSet->createDataSet();
    dataSet->append();
    dataSet->fieldByName(QStringLiteral("TA003")).setAsString(QStringLiteral("张三"));

    Variant start = startArray(5);
    ASSERT_TRUE(form->InitWithParams(start));
    tessaro::Field &name = dataSet->fieldByName(QStringLiteral("TA003"));
    EXPECT_EQ(name.displayLabel(), QStringLiteral("錄入姓名"));
    EXPECT_EQ(name.displayText(), QStringLiteral("張三"));
    name.setText(QStringLiteral("李四"));
    EXPECT_EQ(name.asString(), QStringLiteral("李四")) << "stored in the data's simplified characters";
    name.setText(QStringLiteral("張三"));
    EXPECT_EQ(name.asString(), QStringLiteral("张三"));
    EXPECT_FALSE(dataSet->fieldByName(QStringLiteral("TA045")).onGetText()) << "numbers keep their own text";
}

TEST_F(VoredirFormTest, RightsComeFromTheServerSettings)
{
    struct Case {
        const char *name;
        QString settings;
        QStringList messages;
        bool canAdd, canDelete;
    };
    host.messages.insert(QStringLiteral("E000004"), QStringLiteral("无权限资料"));
    const Case cases[] = {
            {"fullRights", QStringLiteral("POWER_DATA=A,N,N,XYYYYYYYYYYY\nUSER_GROUP=G1\nSYS=1"), {}, true, true},
            {"noDelete", QStringLiteral("POWER_DATA=A,N,N,XYNYYYYYYYYY"), {}, true, false},
            {"emptyPower", QStringLiteral("USER_GROUP=G1"), {QStringLiteral("无权限资料 ")}, false, false},
    };
    for (const Case &c : cases) {
        dialogs.clear();
        host.server->onValue(QStringLiteral("SvrData"), c.settings);
        Variant start = startArray(5);
        ASSERT_TRUE(form->InitWithParams(start)) << c.name;
        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        form->DeriveCommandRights();
        EXPECT_EQ(form->Rights().CanAdd(), c.canAdd) << c.name;
        EXPECT_EQ(form->Rights().CanDelete(), c.canDelete) << c.name;
        EXPECT_EQ(form->SqlType(), 1) << c.name;
    }
    EXPECT_EQ(form->Brokers()->UserGroup(), QStringLiteral("G1"));
}
