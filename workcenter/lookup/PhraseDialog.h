#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

// The user's common phrases: choose one, or add, change and delete them.
// The caller saves the list when isModified() says it changed.
class PhraseDialog : public QDialog
{
    Q_OBJECT
public:
    PhraseDialog(const QStringList &phrases, QWidget *parent = nullptr);

    QStringList phrases() const;
    // The current phrase; empty when none is current.
    QString chosen() const;
    bool isModified() const;

    QListWidget *list() const { return m_list; }
    void addPhrase(const QString &text);
    void removeCurrent();

private:
    QListWidget *m_list;
    QStringList m_original;
};
