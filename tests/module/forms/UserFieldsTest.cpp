// The user-defined columns of the single-table window on the demo server:
// editors and captions, values from the company's definitions, the F2
// lookups and hints, and definitions that make no sense.
#include "FormRig.h"

#include "controls/FDBGrid.h"
#include "controls/GSpdBtn.h"
#include "controls/KlcEdit.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "forms/DoubleCF.h"
#include "forms/UserDefined.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::server::test;

namespace {

// A window whose layout document carries the settings a test gives it.
template <typename Window>
class LaidOut : public Window
{
public:
    using Window::Window;

    QString UdfComponentSetting(const QString &component, const QString &property) const override
    {
        return settings.value(component + QLatin1Char('/') + property, Udf::MissingSetting);
    }
    QString UdfGridFieldSetting(const QString &grid, const QString &field, const QString &property) const override
    {
        return settings.value(grid + QLatin1Char('/') + field + QLatin1Char('/') + property, Udf::MissingSetting);
    }

    QHash<QString, QString> settings;
};

using LaidOutWindow = LaidOut<TfrmSingle>;

// The master-detail window, with its body editors' step open to the test.
class LaidOutDouble : public LaidOut<TfrmDouble>
{
public:
    using LaidOut<TfrmDouble>::LaidOut;
    using TfrmDouble::CreateBodyUserFieldEditors;
};

TdmVoredir *createDoubleModule(QObject *owner)
{
    return new TdmDouble(owner);
}

} // namespace

class UserFieldsTest : public FormTest
{
protected:
    void startLaidOut(const QHash<QString, QString> &settings, const QString &uiCodePage = {})
    {
        FormRig::Start s;
        s.uiCodePage = uiCodePage;
        s.window = [settings] {
            auto *w = new LaidOutWindow;
            w->settings = settings;
            return w;
        };
        start(s);
        rig->show();
    }

    TKlBtnDBEdit *editor(const char *name) const { return rig->form->findChild<TKlBtnDBEdit *>(QLatin1String(name)); }
    Field &column(const char *name) const { return rig->main()->fieldByName(QLatin1String(name)); }

    void addLine(
        const QString &line, const QString &group, const QString &target, const QString &sources, const QString &query)
    {
        execSql(*m_storage,
            QStringLiteral("INSERT INTO $$ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) "
                           "VALUES ('CND01', '%1', 'CNDI02', '%2', '%3', 'Y', %1, '%4', '%5')")
                .arg(line, group, target, sources, QString(query).replace(QLatin1Char('\''), QStringLiteral("''"))));
    }

    // F2 in a user-defined editor, as the key does it.
    void pressF2(const char *name)
    {
        int key = Qt::Key_F2;
        rig->form->HandleF2(key, editor(name));
    }
};

TEST_F(UserFieldsTest, EditorsAreBoundAndCaptionedFromTheCompanyTheDictionaryOrTheirNumber)
{
    for (const char *codePage : { "936", "437", "950" }) {
        SCOPED_TRACE(codePage);
        FormRig::Start s;
        if (QLatin1String(codePage) != QLatin1String("936"))
            s.uiCodePage = QLatin1String(codePage);
        start(s);
        rig->show();
        const bool english = QLatin1String(codePage) == QLatin1String("437");
        const bool traditional = QLatin1String(codePage) == QLatin1String("950");
        const struct {
            const char *name;
            QString chinese, traditionalText, english;
        } cases[] = {
            { "UDF01", QStringLiteral("特长"), QStringLiteral("特長"), QStringLiteral("Speciality") },
            { "UDF02", QStringLiteral("推荐员工"), QStringLiteral("推薦員工"), QStringLiteral("Referring Employee") },
            { "UDF04", QStringLiteral("自定义项4"), QStringLiteral("自訂項4"), QStringLiteral("User field 4") },
            { "UDF12", QStringLiteral("自定义项12"), QStringLiteral("自訂項12"), QStringLiteral("User field 12") },
            { "UDF51", QStringLiteral("目前月薪"), QStringLiteral("目前月薪"),
                QStringLiteral("Current Monthly Salary") },
            // Numbered in the order of the loop: UDF52 is the fourteenth column.
            { "UDF52", QStringLiteral("自定义项14"), QStringLiteral("自訂項14"), QStringLiteral("User field 14") },
            { "UDF62", QStringLiteral("自定义项24"), QStringLiteral("自訂項24"), QStringLiteral("User field 24") },
        };
        for (const auto &c : cases) {
            const QString expected = english ? c.english : traditional ? c.traditionalText : c.chinese;
            TKlBtnDBEdit *edit = rig->form->findChild<TKlBtnDBEdit *>(QStringLiteral("ed") + QLatin1String(c.name));
            ASSERT_NE(edit, nullptr) << c.name;
            EXPECT_EQ(edit->DataField(), QLatin1String(c.name));
            EXPECT_EQ(edit->Caption(), expected) << c.name;
            EXPECT_EQ(column(c.name).displayLabel(), expected) << c.name;
            EXPECT_FALSE(column(c.name).isVisible()) << c.name;
        }
        // The drop-down alternative shares the column and caption, out of sight.
        auto *combo = rig->form->findChild<TKlDBComboBox *>(QStringLiteral("cboUDF02"));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->DataField(), QStringLiteral("UDF02"));
        EXPECT_EQ(combo->Caption(), editor("edUDF02")->Caption());
        EXPECT_TRUE(combo->isHidden());
        EXPECT_EQ(rig->form->findChildren<TKlBtnDBEdit *>(QRegularExpression(QStringLiteral("^edUDF"))).size(), 24);
        // The page stays hidden until a layout shows it.
        EXPECT_FALSE(rig->form->pgHead()->isTabVisible(rig->form->pgHead()->indexOf(rig->form->tbsUDF())));
        rig.reset();
    }
}

TEST_F(UserFieldsTest, ANewRowTakesItsDefaultsAndASourceChangeComputesItsDependant)
{
    start();
    rig->show();
    ASSERT_EQ(rig->form->MasterUdfDefinitions().size(), 1);
    const TUDFField &salary = rig->form->MasterUdfDefinitions().first();
    EXPECT_EQ(salary.TargetField, QStringLiteral("UDF51"));
    ASSERT_EQ(salary.Sources.size(), 1);
    EXPECT_EQ(salary.Sources.first().SourceName, QStringLiteral("CNDTA.TA046N"));
    EXPECT_EQ(salary.Sources.first().SourceField, rig->main()->findField(QStringLiteral("TA046")));

    rig->form->SetIsKeepOnAdd(false);
    ASSERT_TRUE(rig->form->BeginAdd(true));
    // Without sources: computed when the row starts; with sources: only when they change.
    EXPECT_EQ(column("UDF03").asString(), QStringLiteral("招聘网站"));
    EXPECT_DOUBLE_EQ(column("UDF51").asFloat(), 0.0);
    column("TA046").setText(QStringLiteral("120000"));
    EXPECT_DOUBLE_EQ(column("UDF51").asFloat(), 10000.0);

    // A value typed into an editor is saved and read back.
    column("TA001").setText(QStringLiteral("T26121301"));
    column("TA003").setText(QStringLiteral("自定义"));
    TKlBtnDBEdit *edit = editor("edUDF02");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("E0009 part-time"));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(column("UDF02").asString(), QStringLiteral("E0009 part-time"));
    ASSERT_TRUE(rig->form->SaveRecord());
    EXPECT_TRUE(rig->shownIds().isEmpty()) << rig->shownIds().join(QLatin1Char(',')).toStdString();
    rig->form->OpenByCondition(rig->main(), QStringLiteral("CNDTA.TA001 = 'T26121301'"), QString());
    ASSERT_EQ(rig->main()->recordCount(), 1);
    EXPECT_EQ(column("UDF02").asString(), QStringLiteral("E0009 part-time"));
    EXPECT_EQ(column("UDF03").asString(), QStringLiteral("招聘网站"));
    EXPECT_DOUBLE_EQ(column("UDF51").asFloat(), 10000.0);
    EXPECT_EQ(edit->text(), QStringLiteral("E0009 part-time"));
}

TEST_F(UserFieldsTest, DefinitionsThatMakeNoSenseNeitherCrashNorStopTheOthers)
{
    // Numbers for a number column from a text, a target that is no column,
    // a reference without a table, a query the server refuses, a value far
    // wider than its column, two columns that feed each other, a group no
    // window asks for.
    addLine(QStringLiteral("0101"), QStringLiteral("Z01"), QStringLiteral("UDF52"), QStringLiteral("CNDTA.TA046N"),
        QStringLiteral("SELECT 'abc'"));
    addLine(QStringLiteral("0102"), QStringLiteral("Z01"), QStringLiteral("NOSUCH"), QStringLiteral("CNDTA.TA046N"),
        QStringLiteral("SELECT 1"));
    addLine(QStringLiteral("0103"), QStringLiteral("Z01"), QStringLiteral("UDF04"),
        QStringLiteral("CNDTA.TA046N;TA046N;OTHER.TA046N"), QStringLiteral("SELECT ? || '/' || ? || '/' || ?"));
    addLine(QStringLiteral("0104"), QStringLiteral("Z01"), QStringLiteral("UDF05"), QString(),
        QStringLiteral("DELETE FROM $$CNDTA"));
    addLine(QStringLiteral("0105"), QStringLiteral("Z01"), QStringLiteral("UDF06"), QString(),
        QStringLiteral("SELECT '%1'").arg(QString(600, QChar(0x957F))));
    addLine(QStringLiteral("0106"), QStringLiteral("Z01"), QStringLiteral("UDF07"), QStringLiteral("CNDTA.UDF08N"),
        QStringLiteral("SELECT ? || 'a'"));
    addLine(QStringLiteral("0107"), QStringLiteral("Z01"), QStringLiteral("UDF08"), QStringLiteral("CNDTA.UDF07N"),
        QStringLiteral("SELECT ? || 'b'"));
    addLine(QStringLiteral("0108"), QStringLiteral("ZZZ"), QStringLiteral("UDF09"), QString(),
        QStringLiteral("SELECT 'x'"));
    start();
    rig->show();
    const qint64 candidates = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toLongLong();
    ASSERT_TRUE(rig->form->BeginAdd(true));
    // The refused query leaves its column alone and says nothing; the wide value is cut.
    EXPECT_EQ(column("UDF05").asString(), QString());
    // 255 bytes of the data code page hold 127 of these characters.
    EXPECT_EQ(column("UDF06").asString(), QString(127, QChar(0x957F)));
    EXPECT_EQ(column("UDF09").asString(), QString());
    // The new row's zero for the source already tells of the column that cannot take "abc".
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000032") });

    rig->dialogs.clear();
    rig->clearShown();
    column("TA046").setText(QStringLiteral("2400"));
    // One message, naming the column that could not take its value; the others are written.
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000032") });
    ASSERT_FALSE(rig->host.manager->calls.isEmpty());
    EXPECT_TRUE(rig->dialogs.texts().join(QLatin1Char('\n')).contains(QStringLiteral("自定义项14")))
        << rig->dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_DOUBLE_EQ(column("UDF52").asFloat(), 0.0);
    EXPECT_DOUBLE_EQ(column("UDF51").asFloat(), 200.0);
    // Only a master table's reference names a column; the others send an empty value.
    EXPECT_EQ(column("UDF04").asString(), QStringLiteral("2400//"));

    // Columns that feed each other stop after one round.
    rig->clearShown();
    column("UDF07").setText(QStringLiteral("x"));
    EXPECT_EQ(column("UDF08").asString(), QStringLiteral("xb"));
    EXPECT_EQ(column("UDF07").asString(), QStringLiteral("xba"));
    EXPECT_TRUE(rig->shownIds().isEmpty());
    EXPECT_TRUE(rig->form->CancelRecord(false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toLongLong(), candidates);
}

TEST_F(UserFieldsTest, TheLinkedLookupFillsTheColumnWithTheChosenRow)
{
    startLaidOut({ { QStringLiteral("edUDF02/DataSource"), QStringLiteral("Link") },
        { QStringLiteral("edUDF02/RefFileID"), QStringLiteral("CMSMV-01") },
        { QStringLiteral("edUDF02/F2Field"), QStringLiteral("MV001") },
        { QStringLiteral("edUDF02/RefCondID"), QStringLiteral("TA001,TA003") },
        { QStringLiteral("edUDF03/DataSource"), QStringLiteral("Link") },
        { QStringLiteral("edUDF03/RefFileID"), QStringLiteral("NOSUCH-01") },
        { QStringLiteral("edUDF04/DataSource"), QStringLiteral("Link") },
        { QStringLiteral("edUDF04/RefFileID"), QStringLiteral("CMSMV-01") },
        { QStringLiteral("edUDF04/RefCondID"), QStringLiteral("TA999") } });
    // The hints follow the settings: a query for linked columns, the phrases otherwise.
    EXPECT_EQ(editor("edUDF02")->toolTip(), QStringLiteral("[F2]推荐员工查询"));
    EXPECT_EQ(editor("edUDF02")->ButtonHint(), QStringLiteral("推荐员工查询"));
    EXPECT_EQ(editor("edUDF01")->toolTip(), QStringLiteral("[F2]常用语查询"));

    VariantList request;
    Variant answer = Variant::fromList(
        { Variant::fromList({ QStringLiteral("E0003"), QStringLiteral("张伟"), QStringLiteral("RD") }) });
    rig->host.lookup->on(QStringLiteral("F2GetData"), [&](VariantList &args) {
        request = args.value(0).toList();
        return answer;
    });
    ASSERT_TRUE(rig->form->BeginEdit());
    const QString name = column("TA003").asString();
    pressF2("edUDF02");
    EXPECT_EQ(column("UDF02").asString(), QStringLiteral("E0003,张伟,RD"));
    ASSERT_GE(request.size(), 14);
    EXPECT_EQ(request.at(0).toString(), QStringLiteral("CMSMV"));
    EXPECT_EQ(request.at(1).toString(), QStringLiteral("01"));
    const VariantList conditions = request.at(2).toList();
    ASSERT_EQ(conditions.size(), 10);
    EXPECT_EQ(conditions.at(0).toString(), column("TA001").asString());
    EXPECT_EQ(conditions.at(1).toString(), name);
    EXPECT_EQ(conditions.at(2).toString(), QString());
    EXPECT_EQ(request.at(13).toString(), QStringLiteral("MV001"));

    // A cancelled lookup empties the column; an unknown link does nothing.
    answer = Variant::fromList({});
    pressF2("edUDF02");
    EXPECT_EQ(column("UDF02").asString(), QString());
    column("UDF03").setText(QStringLiteral("kept"));
    request.clear();
    pressF2("edUDF03");
    EXPECT_EQ(column("UDF03").asString(), QStringLiteral("kept"));
    EXPECT_TRUE(request.isEmpty());
    // A condition column the window does not have fails the lookup.
    column("UDF04").setText(QStringLiteral("kept"));
    int key = Qt::Key_F2;
    EXPECT_THROW(rig->form->HandleF2(key, editor("edUDF04")), Exception);
    EXPECT_EQ(column("UDF04").asString(), QStringLiteral("kept"));
    EXPECT_TRUE(request.isEmpty());
}

TEST_F(UserFieldsTest, ThePhraseLookupOffersTheCurrentTextAndACancelEmptiesTheColumn)
{
    startLaidOut({ { QStringLiteral("edUDF02/DataSource"), QStringLiteral("Custom") } });
    QString offered;
    int result = 1;
    rig->host.lookup->on(QStringLiteral("GetPhrase2"), [&](VariantList &args) {
        offered = args.value(3).toString();
        args[3] = QStringLiteral("沟通能力强");
        return Variant(result);
    });
    // Browsing: the lookup changes nothing.
    try {
        pressF2("edUDF02");
    } catch (const EAbort &) {
        // The editor is closed while browsing.
    }
    EXPECT_TRUE(offered.isEmpty());
    ASSERT_TRUE(rig->form->BeginEdit());
    column("UDF02").setText(QStringLiteral("细心"));
    pressF2("edUDF02");
    EXPECT_EQ(offered, QStringLiteral("细心"));
    EXPECT_EQ(column("UDF02").asString(), QStringLiteral("沟通能力强"));
    result = -1;
    pressF2("edUDF02");
    EXPECT_EQ(column("UDF02").asString(), QString());
    // The column with no setting at all looks up phrases too.
    result = 1;
    pressF2("edUDF01");
    EXPECT_EQ(column("UDF01").asString(), QStringLiteral("沟通能力强"));
}

// Each shown user-defined body column gets its editor: the drop-down when the
// layout gives it a list, else a lookup whose F2 hint the grid shows.
TEST_F(UserFieldsTest, ShownBodyColumnsGetADropDownOrALookupWithItsHint)
{
    FormRig::Start s;
    s.window = [] {
        auto *w = new LaidOutDouble(nullptr, &createDoubleModule);
        w->settings = { { QStringLiteral("gdBody1/UDF01/ControlType"), QStringLiteral("Combo") },
            { QStringLiteral("gdBody1/UDF01/Items"), QStringLiteral("通过\t1\r\n未通过\t2") },
            { QStringLiteral("gdBody1/UDF02/ControlType"), QStringLiteral("Combo") },
            { QStringLiteral("gdBody1/UDF02/Items"), QStringLiteral("是\tY") } };
        return w;
    };
    start(s);
    rig->show();
    auto *window = static_cast<LaidOutDouble *>(rig->form.data());
    ClientDataSet *body = window->cdsBody1();
    ASSERT_NE(body, nullptr);
    window->CreateBodyUserFieldEditors();
    auto *combo = window->findChild<TKlDBComboBox *>(QStringLiteral("cboUDF01G_UDF"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Items(), (QStringList { QStringLiteral("通过\t1"), QStringLiteral("未通过\t2") }));
    EXPECT_TRUE(body->controlType().contains(QStringLiteral("UDF01;CustomEdit;cboUDF01G_UDF")));
    // The score rate has no list: a lookup of phrases.
    auto *lookup = window->findChild<TKlBtnDBEdit *>(QStringLiteral("cboUDF51G_UDF"));
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->toolTip(), QStringLiteral("[F2]常用语查询"));
    // A hidden column gets none.
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("cboUDF02G_UDF")), nullptr);
    const qsizetype entries = body->controlType().size();
    window->CreateBodyUserFieldEditors();
    EXPECT_EQ(body->controlType().size(), entries) << "a second call adds nothing";

    // The grid shows the lookup's hint over the column's cells.
    auto *grid = window->findChild<TFDBGrid *>(QStringLiteral("gdBody1"));
    ASSERT_NE(grid, nullptr);
    int column = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->FieldAt(c) && grid->FieldAt(c)->fieldName() == QLatin1String("UDF51"))
            column = c;
    }
    ASSERT_GE(column, 0);
    ASSERT_GT(grid->model()->rowCount(), 0);
    grid->scrollTo(grid->model()->index(0, column));
    const QRect cell = grid->visualRect(grid->model()->index(0, column));
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("[F2]常用语查询"));
}

TEST_F(UserFieldsTest, TheBodysColumnsTakeCaptionsDefaultsAndFollowTheirSources)
{
    FormRig::Start s;
    s.window = [] {
        auto *w = new LaidOutWindow(nullptr, &createDoubleModule);
        w->settings = { { QStringLiteral("gdBody1/UDF02/ControlType"), QStringLiteral("Combo") },
            { QStringLiteral("gdBody1/UDF02/Items"), QStringLiteral("通过\t1\r\n未通过\t2") },
            { QStringLiteral("gdBody1/UDF03/DataSource"), QStringLiteral("Link") } };
        return w;
    };
    start(s);
    rig->show();
    auto *dm = qobject_cast<TdmDouble *>(rig->form->DataModule());
    ASSERT_NE(dm, nullptr);
    ClientDataSet *body = dm->cdsBody1();
    ASSERT_NE(body, nullptr);
    QTableView grid;
    grid.setObjectName(QStringLiteral("gdBody1"));
    // A change handler the source column had keeps running.
    int earlier = 0;
    body->fieldByName(QStringLiteral("TH012")).setOnChange([&earlier](Field &) { ++earlier; });
    TUserFields *fields = rig->form->UserFields();
    fields->AttachBodyGrid(&grid, body, QStringLiteral("CNDTH"));
    ASSERT_NE(body->findField(QStringLiteral("UDF02")), nullptr);
    // The company's and the dictionary's columns are shown; the others are numbered and hidden.
    EXPECT_EQ(body->fieldByName(QStringLiteral("UDF01")).displayLabel(), QStringLiteral("面试备注"));
    EXPECT_TRUE(body->fieldByName(QStringLiteral("UDF01")).isVisible());
    EXPECT_EQ(body->fieldByName(QStringLiteral("UDF51")).displayLabel(), QStringLiteral("得分率"));
    EXPECT_EQ(body->fieldByName(QStringLiteral("UDF02")).displayLabel(), QStringLiteral("自定义项2"));
    EXPECT_FALSE(body->fieldByName(QStringLiteral("UDF02")).isVisible());
    ASSERT_EQ(fields->BodyDefinitions().size(), 1);
    EXPECT_EQ(fields->BodyDefinitions().first().Sources.first().SourceField, body->findField(QStringLiteral("TH012")));
    EXPECT_EQ(fields->BodyColumnHint(QStringLiteral("gdBody1"), body->findField(QStringLiteral("UDF51"))),
        QStringLiteral("[F2]常用语查询"));
    EXPECT_EQ(fields->BodyColumnHint(QStringLiteral("gdBody1"), body->findField(QStringLiteral("UDF03"))),
        QStringLiteral("[F2]自定义项3查询"));
    EXPECT_EQ(fields->BodyComboItems(body->findField(QStringLiteral("UDF02"))),
        (QStringList { QStringLiteral("通过"), QStringLiteral("1"), QStringLiteral("未通过"), QStringLiteral("2") }));
    EXPECT_TRUE(fields->BodyComboItems(body->findField(QStringLiteral("UDF01"))).isEmpty());

    ASSERT_TRUE(rig->form->BeginEdit());
    ASSERT_TRUE(body->isActive());
    body->append();
    earlier = 0;
    body->fieldByName(QStringLiteral("TH012")).setText(QStringLiteral("85"));
    EXPECT_DOUBLE_EQ(body->fieldByName(QStringLiteral("UDF51")).asFloat(), 0.85);
    EXPECT_EQ(earlier, 1);
    EXPECT_DOUBLE_EQ(fields->BodyValue(*body, QStringLiteral("UDF51")).toDouble(), 0.85);
    // The phrase lookup of a body column.
    rig->host.lookup->on(QStringLiteral("GetPhrase2"), [](VariantList &args) {
        args[3] = QStringLiteral("表达清楚");
        return Variant(1);
    });
    fields->BodyLookup(body->findField(QStringLiteral("UDF01")));
    EXPECT_EQ(body->fieldByName(QStringLiteral("UDF01")).asString(), QStringLiteral("表达清楚"));
    body->cancel();
    rig->form->CancelRecord(false);
}
