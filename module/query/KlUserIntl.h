#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include <functional>

// The messages of the find-in-grid dialog.
class TKlUserMessages : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString SearchedTextBlank MEMBER SearchedTextBlank)
    Q_PROPERTY(QString SearchedTextNotFound MEMBER SearchedTextNotFound)
    Q_PROPERTY(QString DataSetNotActive MEMBER DataSetNotActive)
public:
    explicit TKlUserMessages(QObject *parent = nullptr);
    QString SearchedTextBlank;
    QString SearchedTextNotFound; // one %s for the search text
    QString DataSetNotActive; // the grid has no open dataset
};

// One caption per control of the find-in-grid dialog.
class TKlUserDialogInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString LblSearchText MEMBER LblSearchText)
    Q_PROPERTY(QString BtnNext MEMBER BtnNext)
    Q_PROPERTY(QString BtnClose MEMBER BtnClose)
    Q_PROPERTY(QString GrpOptions MEMBER GrpOptions)
    Q_PROPERTY(QString ChkCaseSentitive MEMBER ChkCaseSentitive)
    Q_PROPERTY(QString ChkWholeWords MEMBER ChkWholeWords)
    Q_PROPERTY(QString GrpFields MEMBER GrpFields)
    Q_PROPERTY(QString GrpDirection MEMBER GrpDirection)
    Q_PROPERTY(QString RbForward MEMBER RbForward)
    Q_PROPERTY(QString RbBackward MEMBER RbBackward)
    Q_PROPERTY(QString GrpOrigin MEMBER GrpOrigin)
    Q_PROPERTY(QString RbFromCursor MEMBER RbFromCursor)
    Q_PROPERTY(QString RbFromBeginning MEMBER RbFromBeginning)
public:
    explicit TKlUserDialogInfo(QObject *parent = nullptr);
    QString LblSearchText;
    QString BtnNext;
    QString BtnClose;
    QString GrpOptions;
    QString ChkCaseSentitive;
    QString ChkWholeWords;
    QString GrpFields;
    QString GrpDirection;
    QString RbForward;
    QString RbBackward;
    QString GrpOrigin;
    QString RbFromCursor;
    QString RbFromBeginning;
};

// The texts and font of the find-in-grid dialog. Language packages reach
// them by path ("UserMessages.SearchedTextBlank", "UserDialogInfo.BtnNext").
class TKlUserIntl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QFont DialogFont MEMBER DialogFont)
    Q_PROPERTY(QObject *UserMessages READ UserMessagesObject)
    Q_PROPERTY(QObject *UserDialogInfo READ UserDialogInfoObject)
public:
    explicit TKlUserIntl(QObject *parent = nullptr);

    QFont DialogFont;
    TKlUserMessages *UserMessages() const { return m_messages; }
    TKlUserDialogInfo *UserDialogInfo() const { return m_info; }

    // The texts and font the maintenance window gives its dialog.
    void SetMaintenanceFormTexts();
    // Every text by its property name ("BtnNext", "SearchedTextBlank") from
    // `read`, which answers the current text when it has none.
    void LoadTexts(const std::function<QString(const QString &key, const QString &current)> &read);

private:
    QObject *UserMessagesObject() const { return m_messages; }
    QObject *UserDialogInfoObject() const { return m_info; }

    TKlUserMessages *m_messages;
    TKlUserDialogInfo *m_info;
};
