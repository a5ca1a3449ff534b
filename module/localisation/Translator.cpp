/*
 * Wraps two OpenCC handles, simplified to traditional and back, in one Library shared through a
 * weak pointer. Every live translator therefore uses the same loaded data, which is closed after
 * the last translator goes. Conversion goes through UTF-8.
 */
#include "localisation/Translator.h"

#include "core/Exception.h"

#include <opencc.h>

#include <QByteArray>
#include <QMutex>

#include <memory>
#include <utility>

struct TTranslator::Library {
    // opencc_t(-1) marks a handle that is not open, which is what opencc_open returns on failure.
    // The destructor closes only open handles, so a Library left half-loaded is still released.
    opencc_t toTraditional = opencc_t(-1);
    opencc_t toSimplified = opencc_t(-1);
    ~Library()
    {
        if (toTraditional != opencc_t(-1))
            opencc_close(toTraditional);
        if (toSimplified != opencc_t(-1))
            opencc_close(toSimplified);
    }
};

namespace {

const char *const kToTraditional = "s2t.json";
const char *const kToSimplified = "t2s.json";

std::shared_ptr<TTranslator::Library> sharedLibrary()
{
    static QMutex mutex;
    // Only a weak reference is kept, so the data lives while a translator holds it. A construction
    // after the last translator is destroyed loads it again.
    static std::weak_ptr<TTranslator::Library> shared;
    const QMutexLocker lock(&mutex);
    if (auto library = shared.lock())
        return library;
    auto library = std::make_shared<TTranslator::Library>();
    for (auto [handle, config] : {std::pair{&library->toTraditional, kToTraditional},
                                  std::pair{&library->toSimplified, kToSimplified}}) {
        *handle = opencc_open(config);
        // Throwing here drops the new Library, whose destructor closes any handle already opened,
        // and leaves `shared` unset.
        if (*handle == opencc_t(-1))
            throw tessaro::Exception(QStringLiteral("Load Library %1 Error!").arg(QLatin1String(config)));
    }
    shared = library;
    return library;
}

QString convert(opencc_t handle, const QString &text)
{
    if (text.isEmpty())
        return text;
    const QByteArray utf8 = text.toUtf8();
    char *converted = opencc_convert_utf8(handle, utf8.constData(), size_t(utf8.size()));
    if (!converted)
        throw tessaro::Exception(QString::fromUtf8(opencc_error()));
    const QString result = QString::fromUtf8(converted);
    // The converted buffer is OpenCC's and must be freed with its own function, after it is copied
    // into the QString.
    opencc_convert_utf8_free(converted);
    return result;
}

} // namespace

TTranslator::TTranslator()
    : m_library(sharedLibrary())
{
}

TTranslator::~TTranslator() = default;

QString TTranslator::GBtoBIG5(const QString &text) const
{
    return convert(m_library->toTraditional, text);
}

QString TTranslator::BIG5toGB(const QString &text) const
{
    return convert(m_library->toSimplified, text);
}
