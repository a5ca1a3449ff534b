/*
 * Manages the voucher-format sub-menus on the print button and on the data menu. When a menu
 * opens, the sub-menu is filled from the WARRANT rows that match the report program. Each format
 * is a checkable item, and its check shows the per-machine default stored in UserDef.ini. The
 * default is stored under the VoucherFormatDef section, keyed by program and the value of the
 * first key field. Clicking an item asks the user, then stores or removes that default, and the
 * marks follow only what was actually saved.
 */
#include "forms/SingleCF.h"

#include "core/Dialogs.h"
#include "core/IniFile.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/BaseCD.h"
#include "environment/StewardIni.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "localisation/ScreenText.h"
#include "session/Brokers.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>
#include <QToolButton>

using tessaro::Variant;

namespace {

// Section of UserDef.ini that holds the default formats.
const QString DefaultsSection = QStringLiteral("VoucherFormatDef");
// Used as the fallback when a key is absent, and also accepted when stored, case-insensitively, to
// mean no default.
const QString NoDefault = QStringLiteral("<New>");
// Property that holds an item's caption before "&" is escaped. Item names are compared against
// this value.
const char *const FormatName = "formatName";

QString defaultsKey(const QString &program, const QString &voucherKey)
{
    // "=" is replaced because it separates a key from its value in an INI line. Program "abc" with
    // key value "X=1" gives "ABC_X$EQUAL$1".
    return program.toUpper() + QLatin1Char('_')
        + QString(voucherKey).replace(QLatin1Char('='), QStringLiteral("$EQUAL$"));
}

// A keyed text of the print commands, for the screen.
QString printText(const TCodeConverter *converter, const QString &key, const QString &builtIn)
{
    // Without a converter, the built-in text is used as it is.
    return converter
        ? converter->ToScreenText(ReadLangText(converter->DesignType(), QStringLiteral("TfrmSingle"), key, builtIn))
        : builtIn;
}

} // namespace

QString TfrmSingle::UserDefaultsFile()
{
    const TStewardIniC config;
    QString folder = config.ClientPath();
    // Returns an empty path when no client folder is configured. The click handler treats an empty
    // path as a failed update.
    if (folder.isEmpty())
        return {};
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("UserDef.ini");
}

void TfrmSingle::buildVoucherMenus()
{
    QToolButton *print = Button(QStringLiteral("btnPrint"));
    QMenu *popPrint = print ? print->menu() : nullptr;
    if (popPrint) {
        QMenu *formats = popPrint->addMenu(QStringLiteral("凭证格式"));
        formats->setObjectName(QStringLiteral("mnVoucherFormatsPrint"));
        formats->menuAction()->setObjectName(QStringLiteral("miVoucherFormatsPrint"));
        // The print menu fills its formats sub-menu each time it opens.
        connect(popPrint, &QMenu::aboutToShow, this,
            [this, formats] { RunCommand([this, formats] { FillVoucherFormats(formats, false); }); });
    }
    QAction *item = Action(QStringLiteral("miVoucherFormats"));
    QMenu *formats = item ? item->menu() : nullptr;
    if (!formats)
        return;
    // The data menu that holds the sub-menu fills it when it opens.
    for (QMenu *menu : findChildren<QMenu *>()) {
        // Connects to the first other menu that contains the miVoucherFormats action.
        if (menu != formats && menu->actions().contains(item)) {
            connect(menu, &QMenu::aboutToShow, this,
                [this, formats] { RunCommand([this, formats] { FillVoucherFormats(formats, false); }); });
            break;
        }
    }
}

QString TfrmSingle::VoucherKeyValue()
{
    TdmBase *dm = dmBase();
    tessaro::ClientDataSet *master = cdsMain();
    if (!dm || !master)
        return {};
    // Uses only the first key field: key fields "NO, SEQ" give the text of NO.
    const QString first = dm->KeyFields().section(QLatin1Char(','), 0, 0).trimmed();
    const tessaro::Field *field = first.isEmpty() ? nullptr : master->findField(first);
    return field ? field->text() : QString();
}

void TfrmSingle::FillVoucherFormats(QMenu *menu, bool refresh)
{
    if (!menu)
        return;
    const TCodeConverter *converter = KlConverter();
    auto langText = [converter](const QString &key, const QString &builtIn) { return printText(converter, key, builtIn); };
    // The list is built only once, or again when refresh is set. Later openings only re-apply the
    // marks.
    if (refresh || menu->actions().isEmpty()) {
        menu->clear();
        auto *group = menu->findChild<QActionGroup *>();
        if (!group) {
            group = new QActionGroup(menu);
            // With ExclusiveOptional, at most one item can be checked, and unchecking it leaves
            // none checked.
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        QList<QString> names;
        if (Brokers()) {
            const QString sql
                = QStringLiteral("select NT001,NT002 from WARRANT where UPPER(NT001) like '%S' order by NT002")
                      .replace(QStringLiteral("%S"), QLatin1Char('%') + ReportProgram().toUpper() + QLatin1Char('%'));
            const Variant rows = Brokers()->CallCounter(
                QStringLiteral("SimpleSql"), Variant::fromList({ sql, QStringLiteral("NT002") }));
            for (const Variant &row : rows.isArray() ? rows.toList() : tessaro::VariantList {})
                names.append(row.isArray() && row.length() > 0 ? row.at(row.lowBound()).toString() : row.toString());
        }
        for (const QString &name : std::as_const(names)) {
            const QString caption = DataScreenText(converter, name);
            // "&" is doubled so that it appears literally instead of marking a shortcut key.
            auto *action = new QAction(QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
            action->setObjectName(QStringLiteral("miFormat"));
            action->setProperty(FormatName, caption);
            action->setCheckable(true);
            group->addAction(action);
            menu->addAction(action);
            connect(action, &QAction::triggered, this,
                [this, action] { RunCommand([this, action] { MenuItemVoucherFormatClick(action); }); });
        }
        // With no formats, a disabled placeholder item keeps the menu from being empty.
        if (menu->actions().isEmpty()) {
            auto *none = new QAction(langText(QStringLiteral("sNoFormat"), QStringLiteral("<无格式>")), menu);
            none->setObjectName(QStringLiteral("miNoFormat"));
            none->setCheckable(true);
            none->setEnabled(false);
            menu->addAction(none);
        }
    }
    MarkDefaultFormat(menu);
}

namespace {

// Property that holds the state last saved to the file. The checks shown can be reset from it at
// any time.
const char *const Marked = "marked";

// Shows the marks as last stored: a click toggles an item (and, in its
// group, unmarks the others) before the user has said yes.
void showMarks(QMenu *menu)
{
    for (QAction *item : menu->actions())
        item->setChecked(item->property(Marked).toBool());
}

void setMarked(QMenu *menu, QAction *marked)
{
    for (QAction *item : menu->actions())
        item->setProperty(Marked, item == marked);
    showMarks(menu);
}

} // namespace

void TfrmSingle::MarkDefaultFormat(QMenu *menu)
{
    if (!menu || menu->actions().isEmpty())
        return;
    const tessaro::IniFile file(UserDefaultsFile());
    // The key is built the same way as in MenuItemVoucherFormatClick, so a default saved there is
    // found here.
    const QString current = file.value(DefaultsSection, defaultsKey(ReportProgram(), VoucherKeyValue()), NoDefault);
    if (current.compare(NoDefault, Qt::CaseInsensitive) == 0) {
        setMarked(menu, nullptr);
        return;
    }
    for (QAction *item : menu->actions()) {
        if (item->property(FormatName).toString() == current) {
            setMarked(menu, item);
            return;
        }
    }
    // No item of that name: the marks stay as they are.
    showMarks(menu);
}

void TfrmSingle::MenuItemVoucherFormatClick(QAction *item)
{
    QMenu *menu = item ? qobject_cast<QMenu *>(item->parent()) : nullptr;
    if (!menu)
        return;
    const TCodeConverter *converter = KlConverter();
    auto langText = [converter](const QString &key, const QString &builtIn) { return printText(converter, key, builtIn); };
    // Undoes the check that the click has already toggled, before the user has answered the
    // question.
    showMarks(menu);
    const QString name = item->property(FormatName).toString();
    const bool wasMarked = item->property(Marked).toBool();
    const QString question = wasMarked
        ? langText(QStringLiteral("sCancelDefaultFormat"), QStringLiteral("是否要取消本机默认格式?"))
        : langText(QStringLiteral("sSetDefaultFormat"), QStringLiteral("将格式[%s]设为本机默认格式?"))
              .replace(QLatin1String("%s"), name);
    // Anything other than OK leaves the file and the marks as they were.
    if (Ask(QStringLiteral("W"), QStringLiteral("100079"), { question }) != tessaro::mrOk)
        return;
    const QString fileName = UserDefaultsFile();
    tessaro::IniFile file(fileName);
    const QString key = defaultsKey(ReportProgram(), VoucherKeyValue());
    if (wasMarked)
        file.removeKey(DefaultsSection, key);
    else
        file.setValue(DefaultsSection, key, name);
    // An empty path or a failed save shows the error, and the marks stay as stored.
    if (fileName.isEmpty() || !file.save(fileName)) {
        Ask(QStringLiteral("E"), QStringLiteral("000032"),
            { langText(QStringLiteral("sUpdError"), QStringLiteral("更新失败!")) });
        return;
    }
    QAction *marked = nullptr;
    // When a default is cancelled, the mark moves only to another item that was already marked.
    // Since setMarked marks at most one item, this normally leaves none.
    if (!wasMarked)
        marked = item;
    else {
        for (QAction *other : menu->actions())
            if (other != item && other->property(Marked).toBool())
                marked = other;
    }
    setMarked(menu, marked);
}
