/*
 * Finds and applies language packages, which are XML .Lng files in a per-language folder under the
 * client or server path from the ini file. TLanguageController opens a package into a shared
 * document and a TLangReader. The reader walks a component tree and writes each matching element's
 * attributes into properties by path. TKlLangController picks the file from a package name.
 * ReadLangText reads one keyed message without a controller, and ClassChain lists the class names
 * whose packages an object receives.
 */
#include "localisation/LanguageController.h"

#include "environment/StewardIni.h"
#include "localisation/PackageText.h"
#include "localisation/PropertyPath.h"
#include "localisation/PublishedProperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <pugixml.hpp>

#include <cstring>

LanguageControllerError::~LanguageControllerError() = default;

namespace {

// Display code page to language code, as the product lists them.
QString languageCode(const QString &codePage)
{
    // Only code pages 936, 950 and 437 have a language code; any other gives an empty code, and
    // with it no language folder.
    const QStringList table = QStringLiteral("936=CHS\r\n950=CHT\r\n437=ENG").split(QStringLiteral("\r\n"));
    for (const QString &line : table) {
        if (line.section(QLatin1Char('='), 0, 0) == codePage)
            return line.section(QLatin1Char('='), 1);
    }
    return {};
}


// The first element of that name in document order ("//name").
pugi::xml_node firstElement(const pugi::xml_node &root, const QByteArray &name)
{
    // The name must match exactly, case included; the search is depth first, so the element that
    // comes first in the text wins.
    return root.find_node([&](const pugi::xml_node &node) {
        return node.type() == pugi::node_element && std::strcmp(node.name(), name.constData()) == 0;
    });
}

// Windows proper: a pop-up menu or a hint is a window to Qt, not to a package.
bool isWindowOrDataModule(const QObject *object)
{
    if (const auto *widget = qobject_cast<const QWidget *>(object)) {
        const Qt::WindowType type = widget->windowType();
        // Only top-level Window or Dialog widgets count; Popup, ToolTip and other window types are
        // treated as plain components.
        return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog);
    }
    // A non-widget counts when it inherits TDataModule, checked by class name through its
    // meta-object.
    return object->inherits("TDataModule");
}

} // namespace

QString LanguageFolder(TDesignType designType)
{
    QString path;
    QString codePage;
    // Server and client read different ini files, each for its own path and interface code page.
    if (designType == TCodeConverter::dtServer) {
        const TStewardIniS ini;
        path = ini.ServerPath();
        codePage = ini.UICodePage();
    } else {
        const TStewardIniC ini;
        path = ini.ClientPath();
        codePage = ini.UICodePage();
    }
    const QString code = languageCode(codePage);
    if (path.isEmpty() || code.isEmpty())
        return {};
    // The path is joined without adding a separator, so it has to end in one: path P with code
    // page 950 gives P + MultiLanguage/CHT/. The result is empty when that folder does not exist.
    const QString folder = path + QLatin1String("MultiLanguage/") + code + QLatin1Char('/');
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString DisplayLanguage(TDesignType designType)
{
    if (designType == TCodeConverter::dtServer)
        return languageCode(TStewardIniS().UICodePage());
    return languageCode(TStewardIniC().UICodePage());
}

QString ReadLangText(TDesignType designType, const QString &section, const QString &key,
                     const QString &defaultText)
{
    // Every failure, thrown or not, yields defaultText, so the caller always gets a text.
    try {
        const QString folder = LanguageFolder(designType);
        // The section names the file: section TKLForm is read from TKLForm.Lng in the language
        // folder.
        const QString fileName = folder + section + QLatin1String(".Lng");
        if (folder.isEmpty() || !QFileInfo::exists(fileName))
            return defaultText;
        pugi::xml_document document;
        const PackageText::Result loaded = PackageText::LoadFile(document, fileName);
        // A refused file is reported and then falls through to defaultText like any failed load.
        if (loaded.status == PackageText::Status::Refused)
            PackageText::ReportRefused(fileName, loaded.reason);
        if (!loaded || !document.document_element())
            return defaultText;
        const QByteArray name = key.toUtf8();
        // Only an element carrying a Msg attribute matches, so an earlier element of that name
        // without Msg is passed over.
        const pugi::xml_node element = document.find_node([&](const pugi::xml_node &node) {
            return node.type() == pugi::node_element && std::strcmp(node.name(), name.constData()) == 0
                    && node.attribute("Msg");
        });
        if (!element)
            return defaultText;
        return QString::fromUtf8(element.attribute("Msg").value());
    } catch (...) {
        return defaultText;
    }
}

TLangReader::TLangReader(std::shared_ptr<const pugi::xml_document> document, QStringList excluded,
                         LoadComponentEvent before, LoadComponentEvent after)
    : m_document(std::move(document))
    , m_excluded(std::move(excluded))
    , m_before(std::move(before))
    , m_after(std::move(after))
{
}

bool TLangReader::isExcluded(const QString &name) const
{
    const QString trimmed = name.trimmed();
    for (const QString &entry : m_excluded) {
        if (entry.trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TLangReader::read(QObject *component, const pugi::xml_node &element) const
{
    if (m_before)
        m_before(component, element);
    // The item index read before the attribute writes is set again after them, unless itemIndex
    // gave -2, so the writes do not leave a different selection.
    const int selected = Published::itemIndex(component);
    // Each attribute name is a property path and its value the text to set, applied in document
    // order.
    for (const pugi::xml_attribute &attribute : element.attributes())
        SetPropertyPath(component, QString::fromUtf8(attribute.name()), QString::fromUtf8(attribute.value()));
    if (selected != -2)
        Published::setItemIndex(component, selected);
    if (m_after)
        m_after(component, element);
}

void TLangReader::Apply(QObject *component) const
{
    // An internal component is skipped together with everything it owns.
    if (!component || Published::isInternal(component))
        return;
    const pugi::xml_node root = m_document->document_element();
    // A window or data module takes the root element's attributes first, then those of any element
    // named after it.
    if (root && isWindowOrDataModule(component))
        read(component, root);
    const QString name = component->objectName();
    // Exclusion compares the object name trimmed and case-insensitively. An excluded component's
    // own element is skipped, but its children are still visited.
    if (!name.isEmpty() && !isExcluded(name)) {
        if (const pugi::xml_node element = firstElement(*m_document, name.toUtf8()))
            read(component, element);
    }
    // What a package sets may take components away (a hidden window's
    // children, a list's items): only those still there are read.
    const QObjectList owned = Published::ownedComponents(component);
    QList<QPointer<QObject>> guarded(owned.begin(), owned.end());
    for (const QPointer<QObject> &child : guarded) {
        if (child)
            Apply(child);
    }
}

TLanguageController::TLanguageController(QObject *owner)
    : QObject(owner)
{
}

TLanguageController::~TLanguageController() = default;

bool TLanguageController::Active() const
{
    // Active only while a loaded document with a root element is held.
    return m_document && m_document->document_element();
}

void TLanguageController::SetActive(bool active)
{
    // While loading, the wanted state is stored, and EndLoading applies it.
    if (m_loading) {
        m_activeWhenLoaded = active;
        return;
    }
    if (active == Active())
        return;
    active ? open() : close();
}

void TLanguageController::EndLoading()
{
    m_loading = false;
    SetActive(m_activeWhenLoaded);
}

void TLanguageController::open()
{
    if (m_beforeOpen)
        m_beforeOpen(this);
    // The old reader and document are dropped before anything can fail, so a failed open leaves
    // the controller inactive.
    m_reader.reset();
    m_document.reset();
    // An empty file name throws; the name of a missing file is passed on to LoadFile.
    if (m_fileName.isEmpty())
        throw LanguageControllerError(QStringLiteral("Cannot Find File %1!").arg(m_fileName));
    auto document = std::make_shared<pugi::xml_document>();
    const PackageText::Result loaded = PackageText::LoadFile(*document, m_fileName);
    // A refused file is reported and leaves the controller inactive without throwing.
    if (loaded.status == PackageText::Status::Refused) {
        // Read as something else it would show garbage in place of every text.
        PackageText::ReportRefused(m_fileName, loaded.reason);
        return;
    }
    if (!loaded)
        throw LanguageControllerError(loaded.reason);
    m_document = std::move(document);
    // The reader gets the current exclusion list and load hooks; SetExcludeControls later updates
    // its list in place.
    m_reader = std::make_shared<TLangReader>(m_document, m_excludeControls, m_beforeLoad, m_afterLoad);
    if (m_afterOpen)
        m_afterOpen(this);
}

void TLanguageController::close()
{
    if (m_beforeClose)
        m_beforeClose(this);
    m_reader.reset();
    m_document.reset();
    if (m_afterClose)
        m_afterClose(this);
}

void TLanguageController::SetExcludeControls(const QStringList &names)
{
    m_excludeControls = names;
    if (m_reader)
        m_reader->SetExcluded(names);
}

void TLanguageController::SetFileName(const QString &fileName)
{
    // The same name has no effect. Any other name closes the open package, and the new one opens
    // only on SetActive(true).
    if (fileName == m_fileName)
        return;
    m_fileName = fileName;
    SetActive(false);
}

void TLanguageController::Apply(QObject *component)
{
    // Applying without an open package throws; it does nothing quietly.
    if (!Active() || !m_reader)
        throw LanguageControllerError(QStringLiteral("No active LanguageController!"));
    // The reader and its document live until this read is done, whatever the
    // package makes of the controller meanwhile.
    const std::shared_ptr<const TLangReader> reader = m_reader;
    reader->Apply(component);
}

TKlLangController::TKlLangController(QObject *owner)
    : TLanguageController(owner)
{
}

void TKlLangController::SetLangPackageName(const QString &name)
{
    // The same name returns early, so the file name is not recomputed if the language folder
    // changed in between.
    if (name == m_packageName)
        return;
    m_packageName = name;
    const QString folder = LanguageFolder(m_designType);
    // Without a language folder there is no package to find.
    SetFileName(folder.isEmpty() ? QString() : folder + name + QLatin1String(".Lng"));
}

QStringList ClassChain(const QObject *object, const QStringList &stopBefore)
{
    QStringList chain;
    // Walks from the object's own class up to QObject; a null object gives an empty chain.
    for (const QMetaObject *meta = object ? object->metaObject() : nullptr; meta;
         meta = meta->superClass()) {
        QString name = QString::fromLatin1(meta->className());
        // Stop names are compared with the qualified class name, such as tessaro::Form, before the
        // namespace is stripped.
        if (stopBefore.contains(name))
            break;
        const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
        // Prepending puts the base class first, and dropping the namespace turns ns::TFoo into
        // TFoo.
        chain.prepend(scope >= 0 ? name.mid(scope + 2) : name);
    }
    return chain;
}
