/*
 * Checks how a dataset reaches its observers: DataLinks attached through a DataSource hear
 * scrolls, field changes, state changes and whole-data changes unless controls are disabled, and
 * DataSetModel exposes the dataset to Qt views. The model tests cover display and edit roles
 * through the field text handlers, edits through setData, fetching further packets as a view
 * scrolls, refused edits, and whether arriving rows and state changes insert and remove rows or
 * reset the model.
 */
#include "DataFixtures.h"

#include "data/DataSetModel.h"
#include "data/DataSource.h"

#include "support/ScriptedDialogs.h"
#include "core/Exception.h"

#include <QCoreApplication>
#include <QTableView>
#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Logs each link notification as a short word, joined by commas in take, so one string shows the
// sequence; a null field in recordChanged logs as "record " with no name.
struct RecordingLink : DataLink {
    QStringList log;
    void dataSetChanged() override { log.append(QStringLiteral("changed")); }
    void dataSetScrolled(int d) override { log.append(QStringLiteral("scrolled %1").arg(d)); }
    void recordChanged(Field *f) override { log.append(QStringLiteral("record ") + (f ? f->fieldName() : QString())); }
    void editingChanged() override { log.append(QStringLiteral("state")); }
    QString take()
    {
        const QString s = log.join(QLatin1Char(','));
        log.clear();
        return s;
    }
};

} // namespace

// After next the link hears a scroll of 1; edit plus a field write give a state change and a
// record change for NAME; post gives a state change and a data change. The DataSource callback
// gets three data changes: without a field, with NAME for the write, and without a field again.
TEST(DataLinkTest, LinksHearScrollsFieldChangesAndStatesUnlessControlsAreDisabled)
{
    ClientDataSet ds;
    fillLocal(ds, {{1, "a"}, {2, "b"}});
    DataSource source;
    source.setDataSet(&ds);
    RecordingLink link;
    link.setDataSource(&source);
    QStringList dataChanges;
    source.setOnDataChange([&](DataSource &, Field *f) { dataChanges.append(f ? f->fieldName() : QStringLiteral("-")); });
    link.take();

    ds.next();
    EXPECT_EQ(link.take(), QStringLiteral("scrolled 1"));
    ds.edit();
    ds.fieldByName("NAME").setAsString("x");
    EXPECT_EQ(link.take(), QStringLiteral("state,record NAME"));
    ds.post();
    EXPECT_EQ(link.take(), QStringLiteral("state,changed"));
    EXPECT_EQ(dataChanges, (QStringList{"-", "NAME", "-"}));

    // With controls disabled nothing reaches the link; enableControls then sends one state change
    // and one data change.
    ds.disableControls();
    ds.first();
    ds.edit();
    ds.fieldByName("NAME").setAsString("y");
    ds.post();
    EXPECT_TRUE(link.take().isEmpty());
    ds.enableControls();
    EXPECT_EQ(link.take(), QStringLiteral("state,changed"));
}

// The display role goes through the get-text handler with display true ("C"), the edit role with
// display false ("c"). setData moves the cursor to that row, enters Edit and calls setText, whose
// handler appends "!", so after post row 1 shows "Q!".
TEST(DataSetModelTest, ShowsVisibleFieldsThroughTheirHandlersAndEditsThroughSetText)
{
    ClientDataSet ds;
    fillLocal(ds, {{1, "a"}, {2, "b"}, {3, "c"}});
    ds.fieldByName("NAME").setDisplayLabel(QStringLiteral("姓名"));
    ds.fieldByName("NAME").setOnGetText([](Field &f, QString &t, bool display) {
        t = display ? f.asString().toUpper() : f.asString();
    });
    ds.fieldByName("NAME").setOnSetText([](Field &f, const QString &t) { f.setAsString(t + QStringLiteral("!")); });
    DataSource source;
    source.setDataSet(&ds);
    DataSetModel model;
    model.setDataSource(&source);

    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("姓名"));
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("C"));
    EXPECT_EQ(model.data(model.index(2, 1), Qt::EditRole).toString(), QStringLiteral("c"));
    EXPECT_EQ(ds.recNo(), 1); // reading cells does not move the cursor

    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("q")));
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    ds.post();
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("Q!"));

    // A hidden field drops out of the columns.
    ds.fieldByName("ID").setVisible(false);
    EXPECT_EQ(model.columnCount(), 1);

    ds.append();
    EXPECT_EQ(model.rowCount(), 4); // the new row shows while it is entered
    ds.cancel();
    EXPECT_EQ(model.rowCount(), 3);
}

// 100 rows in packets of 20 with no fetch on demand: canFetchMore and fetchMore add the next 20,
// and a shown view scrolled to the bottom asks for more once events are processed.
TEST(DataSetModelTest, TheViewFetchesFurtherPacketsAsItScrolls)
{
    CandidateServer srv(CandidateServer::numbered(100));
    ClientDataSet ds;
    srv.bind(ds, 20);
    ds.setFetchOnDemand(false);
    ds.open();
    DataSource source;
    source.setDataSet(&ds);
    DataSetModel model;
    model.setDataSource(&source);
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 40);

    QTableView view;
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    view.scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_GT(model.rowCount(), 40);
}

// ScriptedDialogs records messages instead of showing them. A validate abort makes setData return
// false with no message and leaves "a"; text that is no integer returns false and shows the
// conversion message.
TEST(DataSetModelTest, RefusedEditsStayInsideTheModel)
{
    ScriptedDialogs dialogs;
    ClientDataSet ds;
    fillLocal(ds, {{1, "a"}});
    ds.fieldByName("NAME").setOnValidate([](Field &f) {
        if (f.asString() == QLatin1String("bad"))
            Abort();
    });
    DataSource source;
    source.setDataSet(&ds);
    DataSetModel model;
    model.setDataSource(&source);

    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("bad")));
    EXPECT_TRUE(dialogs.messages().isEmpty()); // silent abort
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("a"));
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("x1")));
    EXPECT_EQ(dialogs.texts(), QStringList{"'x1' is not a valid integer value"});
}

// A view keeps its column widths and scroll place while packets arrive and
// rows are edited: with the same columns the model inserts and removes rows
// instead of resetting.
TEST(DataSetModelTest, PacketsAndStateChangesDoNotResetTheModel)
{
    CandidateServer srv(CandidateServer::numbered(100));
    ClientDataSet ds;
    srv.bind(ds, 20);
    ds.open();
    DataSource source;
    source.setDataSet(&ds);
    DataSetModel model;
    model.setDataSource(&source);
    QStringList log;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { log.append(QStringLiteral("reset")); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex &, int first, int last) { log.append(QStringLiteral("+%1-%2").arg(first).arg(last)); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
        [&](const QModelIndex &, int first, int last) { log.append(QStringLiteral("-%1-%2").arg(first).arg(last)); });

    model.fetchMore({});
    ds.append();
    ds.cancel();
    ds.edit();
    ds.post();
    // fetchMore inserts rows 20..39, append inserts row 40 and cancel removes it; edit and post
    // emit nothing.
    EXPECT_EQ(log, (QStringList { "+20-39", "+40-40", "-40-40" }));
    EXPECT_EQ(model.index(39, 0).data().toString(), QStringLiteral("K039"));

    // Other columns: the model is reset.
    ds.fieldByName("TA002").setVisible(false);
    ds.first();
    ds.edit();
    ds.post();
    EXPECT_EQ(log.last(), QStringLiteral("reset"));
}
