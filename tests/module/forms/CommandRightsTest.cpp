// Which record commands a window offers, without a window.
#include "forms/CommandRights.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>

#include <functional>

namespace {

// The enabled commands of both phases, the later setting of a name winning.
QStringList enabled(const RecordCommandState &state)
{
    // Applies both phases in order, so a name set again after the extra rights overrides its
    // earlier value. The names are sorted at the end so the comparison does not depend on hash
    // order.
    QHash<QString, bool> on;
    for (const auto &[name, value] : RecordCommandsBeforeExtraRights(state))
        on.insert(name, value);
    for (const auto &[name, value] : RecordCommandsAfterExtraRights(state))
        on.insert(name, value);
    QStringList names;
    for (auto it = on.cbegin(); it != on.cend(); ++it) {
        if (it.value())
            names.append(it.key());
    }
    names.sort();
    return names;
}

// The baseline case: rows present, browsing, a print program, and every right granted.
RecordCommandState browsingWithRows()
{
    RecordCommandState s;
    s.masterHasRows = true;
    s.browsing = true;
    s.hasReportProgram = true;
    s.mayAdd = s.mayQuery = s.mayEdit = s.mayDelete = s.mayPrint = s.printRight = true;
    return s;
}

// Sorts the expected names the same way enabled() does.
QStringList split(const QString &names)
{
    QStringList list = names.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

} // namespace

TEST(CommandRightsTest, CommandsFollowTheStateAndTheRights)
{
    const char *const moves = "btnFirst miFirst btnPrior miPrior btnNext miNext btnLast miLast ";
    const char *const record = "btnAdd miAdd btnQuery miQuery btnEdit miEdit btnDelete miDelete miExit ";
    const char *const print = "btnPrint miPrint miPreview miVoucherFormats miDirectPrint miPriewPrint ";
    const char *const exports = "miTable2Excel miTable2Excel2 ";
    struct Case {
        const char *name;
        std::function<void(RecordCommandState &)> change;
        QString expected;
    };
    // Each case changes one aspect of the baseline. With no rows, only add, query and exit stay
    // on. While editing, only OK and Cancel are offered. A print right without mayPrint, or no
    // print program, removes every print command. With no rights at all, only exit and the move
    // commands remain.
    const Case cases[] = {
        { "browsingWithRows", [](RecordCommandState &) {},
            QLatin1String(record) + QLatin1String(print) + QLatin1String(exports) + QLatin1String(moves) },
        { "noRows", [](RecordCommandState &s) { s.masterHasRows = false; },
            QStringLiteral("btnAdd miAdd btnQuery miQuery miExit") },
        { "editing",
            [](RecordCommandState &s) {
                s.editing = true;
                s.browsing = false;
                s.changing = true;
            },
            QStringLiteral("btnOK miOK btnCancel miCancel") },
        { "noPrintProgram", [](RecordCommandState &s) { s.hasReportProgram = false; },
            QLatin1String(record) + QLatin1String(exports) + QLatin1String(moves) },
        { "printRightWithoutThePrintOperation", [](RecordCommandState &s) { s.mayPrint = false; },
            QLatin1String(record) + QLatin1String(exports) + QLatin1String(moves) },
        { "noRights",
            [](RecordCommandState &s) {
                s.mayAdd = s.mayQuery = s.mayEdit = s.mayDelete = s.mayPrint = s.printRight = false;
            },
            QLatin1String("miExit ") + QLatin1String(moves) },
    };
    for (const Case &c : cases) {
        RecordCommandState state = browsingWithRows();
        c.change(state);
        EXPECT_EQ(enabled(state), split(c.expected)) << c.name;
    }
}

TEST(CommandRightsTest, PrintIsSetAgainAfterTheExtraRights)
{
    // The extra rights may switch the print button off; the print program
    // and the row in view then decide it again.
    const CommandSwitches after = RecordCommandsAfterExtraRights(browsingWithRows());
    // btnPrint must come first in the later phase, so its value is fixed again right after the
    // extra rights are applied.
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.first(), qMakePair(QStringLiteral("btnPrint"), true));
}
