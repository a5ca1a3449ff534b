#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Which record commands a maintenance window offers, from its state and the
// user's rights alone: a widget-free rule the window applies to its buttons
// and menu items by name.
struct RecordCommandState {
    bool editing = false;       // a master row is being edited or added
    bool masterHasRows = false; // the master is open and holds rows
    bool browsing = false;      // the window browses
    bool changing = false;      // the window edits or adds a record
    bool hasReportProgram = false;
    // The rights and the window's allowed operations together.
    bool mayAdd = false;
    bool mayQuery = false;
    bool mayEdit = false;
    bool mayDelete = false;
    bool mayPrint = false;
    bool printRight = false; // the print right alone: the table exports need it
};

// Command name and whether it is enabled, in the order they are set.
using CommandSwitches = QList<QPair<QString, bool>>;

// Set before the program's extra rights, which may switch any of them off.
CommandSwitches RecordCommandsBeforeExtraRights(const RecordCommandState &state);
// Set after them: printing needs a print program and a record to print.
CommandSwitches RecordCommandsAfterExtraRights(const RecordCommandState &state);
