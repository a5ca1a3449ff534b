// Ctrl+Alt+V: what module file this window runs from.

#include "forms/VoredirCF.h"

#include "core/Dialogs.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>

#ifndef TESSARO_VERSION
#define TESSARO_VERSION "0"
#endif

void TfrmVoredir::ShowModuleProperties()
{
    const QFileInfo file(ModuleFileName());
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgModuleProperties"));
    dialog.setWindowTitle(file.fileName());
    auto *layout = new QFormLayout(&dialog);
    auto addRow = [&](const QString &label, const QString &value, const char *name) {
        auto *valueLabel = new QLabel(value, &dialog);
        valueLabel->setObjectName(QLatin1String(name));
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addRow(label, valueLabel);
    };
    addRow(QStringLiteral("Path"), file.absoluteFilePath(), "lblPath");
    addRow(QStringLiteral("Size"), file.exists() ? QLocale().formattedDataSize(file.size()) : QString(), "lblSize");
    addRow(QStringLiteral("Version"), QStringLiteral(TESSARO_VERSION), "lblVersion");
    addRow(QStringLiteral("Built"),
           file.exists() ? file.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString(),
           "lblBuilt");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addRow(buttons);
    tessaro::Dialogs::exec(dialog);
}
