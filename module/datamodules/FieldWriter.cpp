/*
 * Writes text into a framework field the way the framework's own writes do. Read-only is lifted
 * and then restored, numeric fields can take the text through their entry handler, and other sized
 * fields get it cut to their byte size in the dataset's code page.
 */
#include "datamodules/FieldWriter.h"

#include "core/CodePage.h"

using tessaro::FieldType;

QString CutToFieldSize(const QString &text, int bytes, int codePage)
{
    return tessaro::CodePage::truncateToBytes(text, bytes, codePage);
}

bool SetFieldText(tessaro::Field *field, const QString &text, bool useEntryHandler)
{
    if (!field)
        return false;
    const bool readOnly = field->isReadOnly();
    field->setReadOnly(false);
    // The destructor puts the read-only flag back on every way out of the function.
    struct Restore {
        tessaro::Field *field;
        bool readOnly;
        ~Restore() { field->setReadOnly(readOnly); }
    } restore{field, readOnly};

    const FieldType type = field->dataType();
    const bool numeric = type == FieldType::SmallInt || type == FieldType::Integer || type == FieldType::Float;
    if (numeric) {
        // setText goes through the field's entry handler; setAsString assigns without it.
        if (useEntryHandler)
            field->setText(text);
        else
            field->setAsString(text);
    } else if (type == FieldType::Memo || field->size() <= 0) {
        field->setAsString(text);
    } else {
        field->setAsString(CutToFieldSize(text, field->size(), field->dataSet().dataCodePage()));
    }
    return true;
}
