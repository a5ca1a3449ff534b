#pragma once

#include <QAbstractItemView>
#include <QWidget>

// Whether `w` is a grid or lies inside one of its own window.
inline bool insideGrid(const QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}
