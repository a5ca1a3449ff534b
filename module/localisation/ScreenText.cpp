/*
 * Passes text through the window's converter, as program text or as stored text, and returns it
 * unchanged when there is no converter.
 */
#include "localisation/ScreenText.h"

#include "localisation/CodeConverter.h"

QString ScreenText(const TCodeConverter *converter, const QString &text)
{
    return converter ? converter->ToScreenText(text) : text;
}

QString DataScreenText(const TCodeConverter *converter, const QString &text)
{
    return converter ? converter->DataToScreenText(text) : text;
}
