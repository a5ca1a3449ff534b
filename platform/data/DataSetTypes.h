#pragma once

#include "data/Packet.h"
#include "data_export.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tessaro {

class ClientDataSet;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

// Record events. Handlers are plain assignable functions, so that code can
// take them off for a while and put them back (ScopedEventSuspension).
enum class DataSetEvent {
    BeforeOpen, AfterOpen, BeforeClose, AfterClose,
    BeforeInsert, AfterInsert, BeforeEdit, AfterEdit,
    BeforePost, AfterPost, BeforeCancel, AfterCancel,
    BeforeDelete, AfterDelete, BeforeScroll, AfterScroll,
    NewRecord, CalcFields,
};
inline constexpr int DataSetEventCount = int(DataSetEvent::CalcFields) + 1;

using DataSetNotify = std::function<void(ClientDataSet &dataSet)>;

// Change-log status of a row.
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

// What to do with a row the provider refused. Skip keeps it in the change
// log, Cancel reverts it, Merge drops it from the log as if stored, Abort
// stops reporting further errors (rows stay in the log).
enum class ReconcileAction { Skip, Abort, Merge, Cancel };
using ReconcileErrorHandler = std::function<void(ClientDataSet &dataSet, const UpdateError &error,
                                                 DeltaKind kind, ReconcileAction &action)>;

enum IndexOption : int { ixDescending = 1, ixCaseInsensitive = 2 };

// A named order. fields and descFields are ";"-separated field names; with
// ixDescending every field sorts descending, else those in descFields do.
struct TESSARO_DATA_EXPORT IndexDef {
    QString name;
    QString fields;
    QString descFields;
    int options = 0;
    bool operator==(const IndexDef &) const = default;
};

enum LocateOption : int { loCaseInsensitive = 1, loPartialKey = 2 };

// Identifies a row of a dataset's data for as long as the data is open;
// clones of a dataset understand each other's bookmarks.
using Bookmark = qint64;
inline constexpr Bookmark NoBookmark = -1;

// One entry of a dataset's control-type list, "TA042;CheckBox;Y;N":
// field name, control type, then its parameters.
struct TESSARO_DATA_EXPORT ControlTypeEntry {
    QString fieldName;
    QString controlType;
    QStringList parameters;
    static ControlTypeEntry parse(const QString &entry);
};

} // namespace tessaro
