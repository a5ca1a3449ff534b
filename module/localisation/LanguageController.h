#pragma once

#include "core/Exception.h"
#include "localisation/CodeConverter.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

// Raised by a language controller: a missing or malformed package, or
// applying without one.
class LanguageControllerError : public tessaro::Exception
{
public:
    using Exception::Exception;
    ~LanguageControllerError() override;
};

using TDesignType = TCodeConverter::TDesignType;

// The folder of the language packages for the display code page:
// installation path + "MultiLanguage/" + CHS, CHT or ENG + "/"; empty for any
// other code page or when the folder does not exist.
QString LanguageFolder(TDesignType designType);

// CHS, CHT or ENG for the display code page; empty for any other page.
QString DisplayLanguage(TDesignType designType);

// The keyed text: attribute "Msg" of the first element named `key` in the
// package of class `section`, else `defaultText`. Never fails.
QString ReadLangText(TDesignType designType, const QString &section, const QString &key,
                     const QString &defaultText);

// Reads a loaded package into components: the root element's attributes into
// a window or data module, an element named like a component into that
// component, and on through the components it owns.
class TLangReader
{
public:
    using LoadComponentEvent = std::function<void(QObject *component, const pugi::xml_node &element)>;

    TLangReader(std::shared_ptr<const pugi::xml_document> document, QStringList excluded,
                LoadComponentEvent before, LoadComponentEvent after);
    void SetExcluded(QStringList excluded) { m_excluded = std::move(excluded); }
    void Apply(QObject *component) const;

private:
    bool isExcluded(const QString &name) const;
    void read(QObject *component, const pugi::xml_node &element) const;

    // Shared, so that a read in progress keeps its document when the
    // controller lets go of it.
    std::shared_ptr<const pugi::xml_document> m_document;
    QStringList m_excluded;
    LoadComponentEvent m_before;
    LoadComponentEvent m_after;
};

// Holds one language package and applies it to components.
class TLanguageController : public QObject
{
    Q_OBJECT
    // Packages and layout documents never reach the controller itself.
    Q_CLASSINFO("Published", "none")
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QStringList ExcludeControls READ ExcludeControls WRITE SetExcludeControls)
public:
    using NotifyEvent = std::function<void(QObject *sender)>;
    using LoadComponentEvent = TLangReader::LoadComponentEvent;

    explicit TLanguageController(QObject *owner = nullptr);
    ~TLanguageController() override;

    // True while a package with a root element is loaded. Setting it true
    // loads the package file and raises LanguageControllerError when the file
    // name is empty or the file is not well-formed XML. A package in an
    // encoding that cannot be read is refused with an alert line and leaves
    // the controller inactive.
    bool Active() const;
    void SetActive(bool active);
    const QStringList &ExcludeControls() const { return m_excludeControls; }
    void SetExcludeControls(const QStringList &names);
    const QString &FileName() const { return m_fileName; }

    // Applies the active package to the component and the ones it owns.
    void Apply(QObject *component);

    // While a window is being built, Active is only remembered.
    void BeginLoading() { m_loading = true; }
    void EndLoading();

    void SetBeforeOpen(NotifyEvent e) { m_beforeOpen = std::move(e); }
    void SetAfterOpen(NotifyEvent e) { m_afterOpen = std::move(e); }
    void SetBeforeClose(NotifyEvent e) { m_beforeClose = std::move(e); }
    void SetAfterClose(NotifyEvent e) { m_afterClose = std::move(e); }
    void SetBeforeLoadComponent(LoadComponentEvent e) { m_beforeLoad = std::move(e); }
    void SetAfterLoadComponent(LoadComponentEvent e) { m_afterLoad = std::move(e); }

protected:
    void SetFileName(const QString &fileName);

private:
    void open();
    void close();

    QString m_fileName;
    QStringList m_excludeControls;
    std::shared_ptr<pugi::xml_document> m_document;
    std::shared_ptr<TLangReader> m_reader;
    bool m_loading = false;
    bool m_activeWhenLoaded = false;
    NotifyEvent m_beforeOpen, m_afterOpen, m_beforeClose, m_afterClose;
    LoadComponentEvent m_beforeLoad, m_afterLoad;
};

// The controller of a window: the package is named by a class name and found
// in the language folder of the display code page.
class TKlLangController : public TLanguageController
{
    Q_OBJECT
    Q_PROPERTY(QString LangPackageName READ LangPackageName WRITE SetLangPackageName)
public:
    explicit TKlLangController(QObject *owner = nullptr);

    const QString &LangPackageName() const { return m_packageName; }
    // A new name points the controller at that class's package and makes it inactive.
    void SetLangPackageName(const QString &name);
    TDesignType DesignType() const { return m_designType; }
    void SetDesignType(TDesignType type) { m_designType = type; }

private:
    QString m_packageName;
    TDesignType m_designType = TCodeConverter::dtClient;
};

// Class names of the object's class chain, base class first, from the class
// below `stopBefore` (or the root) down to the object's own class.
QStringList ClassChain(const QObject *object, const QStringList &stopBefore);
