#pragma once

#include "core/Variant.h"

// Texts inside a value (arrays element by element, nested arrays recursively)
// to wide text and back with a code page, for the calls to the application
// server; callers use 936. Text is wide here already, so ToWideText keeps
// every text, and FromWideText keeps what the code page can hold (the rest
// becomes "?", as the narrow text would). Errors go to the alert file
// "libstrs" and leave the value unconverted.
tessaro::Variant ToWideText(const tessaro::Variant &value, int codePage);
tessaro::Variant FromWideText(const tessaro::Variant &value, int codePage);

// Switches the BIG5 extension of code page 950 on when the system code page
// is 950 and the registry value "UseKBIG5" is not "0"; returns whether it is on.
bool InstallBig5Extension();
void UninstallBig5Extension();
