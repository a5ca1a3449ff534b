/*
 * Holds the texts and font of the find-in-grid dialog as Qt properties. The constructors give
 * English defaults, and SetMaintenanceFormTexts replaces them with the maintenance window's
 * built-in set. LoadTexts then reads each declared property through a callback, which a language
 * package answers by property name. The object names set in the constructors are the first parts
 * of the package paths.
 */
#include "query/KlUserIntl.h"

#include <QMetaProperty>

TKlUserMessages::TKlUserMessages(QObject *parent)
    : QObject(parent)
    , SearchedTextBlank(QStringLiteral("The search string cannot be blank."))
    , SearchedTextNotFound(QStringLiteral("Search string \"%s\" not found"))
    , DataSetNotActive(QStringLiteral("DataSource does not reference an active DataSet"))
{
    // This name is the first part of the path a package uses, as in
    // "UserMessages.SearchedTextBlank".
    setObjectName(QStringLiteral("UserMessages"));
}

TKlUserDialogInfo::TKlUserDialogInfo(QObject *parent)
    : QObject(parent)
    , LblSearchText(QStringLiteral("&Text to find"))
    , BtnNext(QStringLiteral("&Next"))
    , BtnClose(QStringLiteral("Cl&ose"))
    , GrpOptions(QStringLiteral("Options"))
    , ChkCaseSentitive(QStringLiteral("&Case sentitive"))
    , ChkWholeWords(QStringLiteral("&Whole words only"))
    , GrpFields(QStringLiteral("&Search Field"))
    , GrpDirection(QStringLiteral("Direction"))
    , RbForward(QStringLiteral("Forwar&d"))
    , RbBackward(QStringLiteral("&Backward"))
    , GrpOrigin(QStringLiteral("Origin"))
    , RbFromCursor(QStringLiteral("&From cursor"))
    , RbFromBeginning(QStringLiteral("From b&eginning"))
{
    setObjectName(QStringLiteral("UserDialogInfo"));
}

// Both text objects are children of this object and are deleted with it.
TKlUserIntl::TKlUserIntl(QObject *parent)
    : QObject(parent)
    , DialogFont(QStringLiteral("MS Sans Serif"), 9)
    , m_messages(new TKlUserMessages(this))
    , m_info(new TKlUserDialogInfo(this))
{
}

void TKlUserIntl::SetMaintenanceFormTexts()
{
    DialogFont = QFont(QStringLiteral("宋体"));
    // The size is given in pixels, not points, so it does not change with screen resolution.
    DialogFont.setPixelSize(13);
    m_messages->SearchedTextBlank = QStringLiteral("查找的值不可为空。");
    // The message keeps the single %s placeholder that receives the search text.
    m_messages->SearchedTextNotFound = QStringLiteral("\"%s\"没有找到");
    m_info->LblSearchText = QStringLiteral("查找的值(&T)");
    m_info->BtnNext = QStringLiteral("下一个(&N)");
    m_info->BtnClose = QStringLiteral("关闭(&O)");
    m_info->GrpOptions = QStringLiteral("选项");
    m_info->ChkCaseSentitive = QStringLiteral("区分大小写(&C)");
    m_info->ChkWholeWords = QStringLiteral("全字匹配(&W)");
    m_info->GrpFields = QStringLiteral("字段(&S)");
    m_info->GrpDirection = QStringLiteral("方向");
    m_info->RbForward = QStringLiteral("向下(&D)");
    m_info->RbBackward = QStringLiteral("向上(&B)");
    m_info->GrpOrigin = QStringLiteral("区域");
    m_info->RbFromCursor = QStringLiteral("从当前位置查找(&F)");
    m_info->RbFromBeginning = QStringLiteral("从头开始查找(&E)");
}

void TKlUserIntl::LoadTexts(const std::function<QString(const QString &key, const QString &current)> &read)
{
    for (QObject *texts : { static_cast<QObject *>(m_messages), static_cast<QObject *>(m_info) }) {
        const QMetaObject *meta = texts->metaObject();
        // Starting at propertyOffset skips the properties inherited from QObject, such as
        // objectName, so only the declared texts are read. Each text is replaced by the callback's
        // answer, which is the current text when the package has no entry.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QString key = QString::fromLatin1(property.name());
            property.write(texts, read(key, property.read(texts).toString()));
        }
    }
}
