#pragma once

#include <QString>

// What the window reaches outside itself, behind the component's seams.
namespace tessaro::annex {

QString annexText(const QString &key, const QString &builtIn);
// A catalogue text of the host ("E", "000085"); empty without a host.
QString catalogueText(const QString &type, const QString &id);
bool openWithDesktop(const QString &path);

} // namespace tessaro::annex
