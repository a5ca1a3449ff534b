#pragma once

#include "core/Automation.h"

#include <QString>
#include <functional>

// The attachment component "AnnexC.Class1": a modal window that lists the
// files attached to one record and adds, opens, saves and removes them. The
// files are kept by the application server (the counter calls AnnexList,
// AnnexRead, AnnexAdd, AnnexRemove), which checks every change against the
// session's rights. Members:
//   Init([company, user, program, key text, key fields "A||B", flag])
//   ParentHandle (property): the owner window's handle
//   ShowModal(): shows the window; returns when the user closes it
namespace tessaro::annex {

inline constexpr const char *ProgId = "AnnexC.Class1";

// Registers the component's program id (once; later calls do nothing).
void RegisterAnnex();

// Opens a file with the desktop's default program; tests replace it.
using FileOpener = std::function<bool(const QString &path)>;
// Installs `opener` (empty: the desktop's) and returns the one it replaces.
FileOpener SetFileOpener(FileOpener opener);

// The object whose GETCOUNTER reaches the server; by default the host
// manager's Com_Counter. Returns the link it replaces.
using CounterLink = std::function<AutomationRef()>;
CounterLink SetCounterLink(CounterLink link);

// The window's texts in the display language: key and built-in text in,
// shown text out. Without one the built-in texts are shown.
using TextSource = std::function<QString(const QString &key, const QString &builtIn)>;
TextSource SetTextSource(TextSource source);

// A name that is safe as one file name on this system for a stored name:
// separators, control characters and names of their own ("." and "..")
// are replaced; the rest is kept.
QString SafeFileName(const QString &storedName);

} // namespace tessaro::annex
