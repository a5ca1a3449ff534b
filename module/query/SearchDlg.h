#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TklSearchDialog;

// The find-in-grid window: search text, field, options, direction and
// origin; Next searches, Close ends. Made by TklSearchDialog for each use.
class TfrmSearchDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSearchDlg(TklSearchDialog &owner, QWidget *parent = nullptr);

    QComboBox *cbbText;
    QComboBox *cbbFields;
    QCheckBox *chkCase;
    QCheckBox *chkWholeWords;
    QRadioButton *rbForward;
    QRadioButton *rbBackward;
    QRadioButton *rbCursor;
    QRadioButton *rbBeginning;
    QPushButton *btnNext;
    QPushButton *btnClose;
    QLabel *lblText;
    QGroupBox *grpFields;
    QGroupBox *grpOptions;
    QGroupBox *grpDirection;
    QGroupBox *grpOrigin;

    // The field names beside cbbFields, in the same order.
    const QStringList &FieldNames() const { return m_fieldNames; }
    // Fills the field list from the grid's visible fields.
    void BuildFieldList();
    // Picks the field by name; false when the list has no such field.
    bool SelectField(const QString &fieldName);
    QString SelectedFieldName() const;
    // Takes the font and captions of the owner's texts.
    void ApplyTexts();

    // The Next button's work; true when the text was found.
    bool Next();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TklSearchDialog &m_owner;
    QStringList m_fieldNames;
    bool m_initialised = false;
};
