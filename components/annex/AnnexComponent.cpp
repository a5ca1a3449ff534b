/*
 * Registers the attachment component's automation factory and holds three process-wide hooks the
 * window reaches out through: a file opener, a counter link and a text source. Each hook is a
 * function-local static that its Set function replaces, returning the previous one so a caller can
 * put it back. The registered object collects the record's texts through Init and the owner
 * window's handle through ParentHandle. On ShowModal it builds the window with a counter from the
 * link or the host manager, reloads the list and runs the window modally. When no hook or host is
 * present, the helpers fall back to built-in texts, empty catalogue texts or the desktop.
 */
#include "AnnexComponent.h"
#include "AnnexLinks.h"
#include "AnnexWindow.h"

#include "core/Dialogs.h"
#include "core/Exception.h"

#include <QDesktopServices>
#include <QMutex>
#include <QUrl>

namespace tessaro::annex {

namespace {

// A function-local static is built on first use, so the hooks do not depend on the order in which
// files initialise their globals.
FileOpener &opener()
{
    static FileOpener instance;
    return instance;
}

CounterLink &counterLink()
{
    static CounterLink instance;
    return instance;
}

TextSource &textSource()
{
    static TextSource instance;
    return instance;
}

const QString HostManager = QStringLiteral("HelmWorkCenter.Manager");

AutomationRef hostManager()
{
    // An unregistered manager gives an empty reference instead of a failed creation, so every
    // caller tests the result before using it.
    return IsOleFactoryRegistered(HostManager) ? CreateOleObject(HostManager) : AutomationRef();
}

AutomationRef defaultCounter()
{
    // Empty when there is no host or when its Com_Counter property holds no object.
    const AutomationRef manager = hostManager();
    return manager ? manager->getProperty(QStringLiteral("Com_Counter")).objectOrNull() : AutomationRef();
}

class Annex : public DispatchObject
{
public:
    Annex()
    {
        addMethod(QStringLiteral("Init"), [this](VariantList &args) {
            requireArgs(QStringLiteral("Init"), args, 1);
            const Variant &texts = args.at(0);
            if (!texts.isArray() || texts.length() < 5)
                throw EOleError(QStringLiteral("Init expects the company, user, program, key text and key fields."));
            // Indexes count from the array's own low bound, so arrays that do not start at 0 read
            // the same. Only five elements are required, so a missing sixth (the flag) becomes an
            // empty string.
            auto at = [&texts](
                          int i) { return i < texts.length() ? texts.at(texts.lowBound() + i).toString() : QString(); };
            m_record = AnnexRecord { at(0), at(1), at(2), at(3), at(4), at(5) };
            m_initialised = true;
            return Variant();
        });
        addProperty(
            QStringLiteral("ParentHandle"), [this] { return Variant(m_parent); },
            [this](const Variant &value) { m_parent = value.toInt64Or(0); });
        addMethod(QStringLiteral("ShowModal"), [this](VariantList &) { return showModal(); });
    }

private:
    Variant showModal()
    {
        if (!m_initialised)
            throw EOleError(QStringLiteral("The attachment window needs Init first."));
        const CounterLink &link = counterLink();
        // An installed link takes precedence over the host's counter. If both are empty, every
        // server call in the window fails with a message instead of the window refusing to open.
        AutomationRef counter = link ? link() : defaultCounter();
        // A zero handle, or one that names no widget in this process, leaves the window without an
        // owner.
        QWidget *parent = m_parent ? QWidget::find(WId(m_parent)) : nullptr;
        TfrmAnnex window(m_record, std::move(counter), parent);
        // The list is filled before the window is shown. A failed load shows its message, and the
        // window still opens with an empty list.
        window.reload();
        return Variant(Dialogs::exec(window));
    }

    AnnexRecord m_record;
    qint64 m_parent = 0;
    bool m_initialised = false;
};

} // namespace

void RegisterAnnex()
{
    static QMutex mutex;
    // The lock makes the check and the registration one step, so threads registering at the same
    // time create only one factory.
    const QMutexLocker lock(&mutex);
    if (!IsOleFactoryRegistered(QLatin1String(ProgId)))
        RegisterOleFactory(QLatin1String(ProgId), [] { return AutomationRef(std::make_shared<Annex>()); });
}

FileOpener SetFileOpener(FileOpener replacement)
{
    FileOpener previous = opener();
    opener() = std::move(replacement);
    return previous;
}

CounterLink SetCounterLink(CounterLink replacement)
{
    CounterLink previous = counterLink();
    counterLink() = std::move(replacement);
    return previous;
}

TextSource SetTextSource(TextSource replacement)
{
    TextSource previous = textSource();
    textSource() = std::move(replacement);
    return previous;
}

QString SafeFileName(const QString &storedName)
{
    static const QString unsafe = QStringLiteral("/\\:*?\"<>|");
    QString name;
    name.reserve(storedName.size());
    for (const QChar c : storedName)
        name.append(c.unicode() < 0x20 || c.unicode() == 0x7f || unsafe.contains(c) ? QChar(u'_') : c);
    // Leading and trailing blanks and dots make names other programs misread.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // Trailing dots and blanks are stripped first, then leading blanks only. Leading dots stay, so
    // ".profile" keeps its name.
    while (name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("attachment");
    // One name holds 255 bytes: keep the extension, shorten the rest.
    while (name.toUtf8().size() > 240) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        // An extension of up to 16 characters, counting its dot, is kept by removing the character
        // just before the dot. For example, with "report.pdf" the dot is at 6 and 10 - 6 = 4, so
        // index 5 goes. With no dot, a dot at 0 or a longer extension, the last character goes
        // instead.
        const int cut = dot > 0 && name.size() - dot <= 16 ? dot - 1 : name.size() - 1;
        name.remove(cut, 1);
    }
    return name;
}

QString annexText(const QString &key, const QString &builtIn)
{
    const TextSource &source = textSource();
    const QString text = source ? source(key, builtIn) : QString();
    // An empty answer counts as untranslated, so a source only needs to know the keys it
    // translates.
    return text.isEmpty() ? builtIn : text;
}

QString catalogueText(const QString &type, const QString &id)
{
    // A failing host call yields an empty text, which makes showError use its built-in fallback.
    try {
        const AutomationRef manager = hostManager();
        return manager ? manager->call(QStringLiteral("GetMessage"), type, id).toString() : QString();
    } catch (const std::exception &) {
        return {};
    }
}

bool openWithDesktop(const QString &path)
{
    if (opener())
        return opener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace tessaro::annex
