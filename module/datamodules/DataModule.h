#pragma once

#include <QObject>

// Root of every data module: a non-visual container of datasets and
// connections, owned by its form. Language packages address it by this name.
class TDataModule : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule(QObject *owner)
        : QObject(owner)
    {
    }
};
