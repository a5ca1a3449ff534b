#pragma once

#include <QString>

#include <memory>

// Simplified/traditional conversion of text, done by OpenCC (s2t and t2s).
// The conversion data is loaded once per process and shared by every
// translator; a translator that cannot load it cannot be created.
class TTranslator
{
public:
    // Raises tessaro::Exception "Load Library %s Error!" when a configuration
    // cannot be loaded.
    TTranslator();
    ~TTranslator();

    QString GBtoBIG5(const QString &text) const;
    QString BIG5toGB(const QString &text) const;

    struct Library;

private:
    std::shared_ptr<Library> m_library;
};
