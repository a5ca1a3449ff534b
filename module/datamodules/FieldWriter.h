#pragma once

#include "data/ClientDataSet.h"

#include <QString>

// The framework's own way of writing a field: read-only is lifted for the
// write; small-integer, integer and float fields take the text through their
// entry handler as if typed (when asked); other fields except memos get the
// text cut to the field size in bytes of the data code page, never inside a
// double-byte character. False for a missing field.
bool SetFieldText(tessaro::Field *field, const QString &text, bool useEntryHandler = true);

// The text cut to `bytes` bytes of the code page, dropping a character
// that would be split.
QString CutToFieldSize(const QString &text, int bytes, int codePage);

// Record events taken off a dataset while the framework changes rows by
// itself, and put back however the work ends.
using RecordEventSuspension = tessaro::ScopedEventSuspension;

// Holds back a dataset's data-aware controls for the scope.
class ControlsHeldBack
{
public:
    explicit ControlsHeldBack(tessaro::ClientDataSet &dataSet)
        : m_dataSet(dataSet)
    {
        m_dataSet.disableControls();
    }
    ~ControlsHeldBack() { m_dataSet.enableControls(); }
    ControlsHeldBack(const ControlsHeldBack &) = delete;
    ControlsHeldBack &operator=(const ControlsHeldBack &) = delete;

private:
    tessaro::ClientDataSet &m_dataSet;
};
