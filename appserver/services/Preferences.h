#pragma once

#include <QString>

namespace tessaro::server {

class ServiceSession;

// Preference documents of the session's user in the session's company
// (system table ADMUD): one document per program and one for all programs
// (scope AllPrograms), each holding one element per section with one child
// element per key. A read for a program sees the all-programs keys with the
// program's own keys over them; a write for all programs takes the key back
// from the user's program documents, so the last write is what every
// program reads.
class Preferences
{
public:
    static inline const QString AllPrograms = QStringLiteral("********************");

    explicit Preferences(ServiceSession &session);

    // The section as XML text, empty when nothing was written.
    QString read(const QString &program, const QString &section) const;
    // `keyPath` "Section/Key" sets the key's text to `value`; "." stores
    // `value`, a whole section document, under its root element's name.
    // Empty on success, else the reason; nothing is changed then.
    QString write(const QString &scope, const QString &keyPath, const QString &value);

private:
    ServiceSession &m_session;
};

} // namespace tessaro::server
