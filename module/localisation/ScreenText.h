#pragma once

#include <QString>

class TCodeConverter;

// Program text (ScreenText) or stored text (DataScreenText) as the screen
// shows it; the text as it is where the window has no converter.
QString ScreenText(const TCodeConverter *converter, const QString &text);
QString DataScreenText(const TCodeConverter *converter, const QString &text);
