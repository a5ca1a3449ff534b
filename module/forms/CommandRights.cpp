/*
 * Turns a RecordCommandState into ordered lists of command names and enabled flags, in two passes:
 * one set before the program's extra rights and one set after them. Most commands are a tool
 * button and a menu item that share one flag, appended as a pair by both. Rows count as in view
 * only when the master holds rows and nothing is being edited.
 */
#include "forms/CommandRights.h"

namespace {

void both(CommandSwitches &switches, const char *button, const char *item, bool on)
{
    switches.append({ QLatin1String(button), on });
    switches.append({ QLatin1String(item), on });
}

bool rowsInView(const RecordCommandState &state)
{
    return state.masterHasRows && !state.editing;
}

} // namespace

CommandSwitches RecordCommandsBeforeExtraRights(const RecordCommandState &state)
{
    const bool rows = rowsInView(state);
    CommandSwitches switches;
    both(switches, "btnAdd", "miAdd", !state.editing && state.mayAdd);
    both(switches, "btnQuery", "miQuery", !state.editing && state.mayQuery);
    both(switches, "btnEdit", "miEdit", rows && state.mayEdit);
    both(switches, "btnDelete", "miDelete", rows && state.mayDelete);
    switches.append({ QStringLiteral("btnPrint"), rows && state.mayPrint });
    both(switches, "btnFirst", "miFirst", rows);
    both(switches, "btnPrior", "miPrior", rows);
    both(switches, "btnNext", "miNext", rows);
    both(switches, "btnLast", "miLast", rows);
    switches.append({ QStringLiteral("miExit"), !state.editing });
    return switches;
}

CommandSwitches RecordCommandsAfterExtraRights(const RecordCommandState &state)
{
    // For example, while editing is true this is false for all six print commands, even with rows,
    // the print right and a report program.
    const bool printable
        = rowsInView(state) && state.mayPrint && state.hasReportProgram && state.browsing && state.masterHasRows;
    CommandSwitches switches;
    for (const char *name : { "btnPrint", "miPrint", "miPreview", "miVoucherFormats", "miDirectPrint", "miPriewPrint" })
        switches.append({ QLatin1String(name), printable });
    both(switches, "btnOK", "miOK", state.changing);
    both(switches, "btnCancel", "miCancel", state.changing);
    // The table exports need only rows in view and printRight, not the report program or browsing.
    const bool exportable = rowsInView(state) && state.printRight;
    switches.append({ QStringLiteral("miTable2Excel"), exportable });
    switches.append({ QStringLiteral("miTable2Excel2"), exportable });
    return switches;
}
