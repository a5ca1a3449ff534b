/*
 * Builds and runs a find window over the owner's grid. The constructor lays out the text box, the
 * field list, and the option, direction and origin groups, then wires the buttons. BuildFieldList
 * fills the field combo from the grid's visible fields, and Next passes the text and options to
 * TklSearchDialog::Search. The owner supplies the caption, texts, grid and optional callbacks,
 * which the dialog calls on field choice, around each search and on first show. Display labels sit
 * in the combo while m_fieldNames holds the real names at the same indexes, so the two are always
 * rebuilt together.
 */
#include "query/SearchDlg.h"

#include "controls/FDBGrid.h"
#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "query/KlSearch.h"
#include "query/KlUserIntl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace tessaro;

namespace {
// Setting the object name and returning the widget lets each child be created and named in one
// expression.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
} // namespace

TfrmSearchDlg::TfrmSearchDlg(TklSearchDialog &owner, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("frmSearchDlg"));
    cbbText = named(new QComboBox(this), "cbbText");
    cbbText->setEditable(true);
    // With NoInsert, entering text does not add it to the combo's item list.
    cbbText->setInsertPolicy(QComboBox::NoInsert);
    cbbText->setMinimumContentsLength(20);
    lblText = named(new QLabel(this), "lblText");
    lblText->setBuddy(cbbText);

    grpFields = named(new QGroupBox(this), "grpFields");
    cbbFields = named(new QComboBox(grpFields), "cbbFields");
    cbbFields->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *fieldsLayout = new QVBoxLayout(grpFields);
    fieldsLayout->addWidget(cbbFields);

    grpOptions = named(new QGroupBox(this), "grpOptions");
    chkCase = named(new QCheckBox(grpOptions), "chkCase");
    chkWholeWords = named(new QCheckBox(grpOptions), "chkWholeWords");
    auto *optionsLayout = new QVBoxLayout(grpOptions);
    optionsLayout->addWidget(chkCase);
    optionsLayout->addWidget(chkWholeWords);
    optionsLayout->addStretch();

    grpDirection = named(new QGroupBox(this), "grpDirection");
    rbForward = named(new QRadioButton(grpDirection), "rbForward");
    rbBackward = named(new QRadioButton(grpDirection), "rbBackward");
    auto *directionLayout = new QVBoxLayout(grpDirection);
    directionLayout->addWidget(rbForward);
    directionLayout->addWidget(rbBackward);

    grpOrigin = named(new QGroupBox(this), "grpOrigin");
    rbCursor = named(new QRadioButton(grpOrigin), "rbCursor");
    rbBeginning = named(new QRadioButton(grpOrigin), "rbBeginning");
    auto *originLayout = new QVBoxLayout(grpOrigin);
    originLayout->addWidget(rbCursor);
    originLayout->addWidget(rbBeginning);

    btnNext = named(new QPushButton(this), "btnNext");
    // Next is the default button, so Enter runs a search. Close is not auto-default, so it does
    // not take that role when it has focus.
    btnNext->setDefault(true);
    btnNext->setAutoDefault(true);
    btnClose = named(new QPushButton(this), "btnClose");
    btnClose->setAutoDefault(false);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    buttons->addStretch();

    auto *grid = new QGridLayout;
    grid->addWidget(lblText, 0, 0);
    grid->addWidget(cbbText, 0, 1);
    grid->addWidget(grpFields, 1, 0, 1, 2);
    auto *groups = new QGridLayout;
    groups->addWidget(grpOptions, 0, 0, 2, 1);
    groups->addWidget(grpDirection, 0, 1);
    groups->addWidget(grpOrigin, 1, 1);
    grid->addLayout(groups, 2, 0, 1, 2);
    // Column 1 takes all spare width, so the text combo grows while its label stays narrow.
    grid->setColumnStretch(1, 1);

    auto *main = new QHBoxLayout(this);
    main->addLayout(grid, 1);
    main->addLayout(buttons);
    // SetMinimumSize keeps the dialog from being shrunk below what the layout needs.
    main->setSizeConstraint(QLayout::SetMinimumSize);

    connect(btnNext, &QPushButton::clicked, this, [this] { Next(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // activated is sent only when the user chooses an item, not on setCurrentIndex from
    // BuildFieldList or SelectField. OnSelectField therefore sees only the user's picks, and the
    // index check keeps it within m_fieldNames.
    connect(cbbFields, &QComboBox::activated, this, [this](int index) {
        if (m_owner.OnSelectField && index >= 0 && index < m_fieldNames.size())
            m_owner.OnSelectField(*this, m_fieldNames.at(index), cbbFields->itemText(index));
    });

    ApplyTexts();
}

void TfrmSearchDlg::ApplyTexts()
{
    setWindowTitle(m_owner.Caption);
    const TKlUserIntl *intl = m_owner.UserIntl;
    // Without UserIntl, only the window title is set; the other captions stay empty.
    if (!intl)
        return;
    setFont(intl->DialogFont);
    const TKlUserDialogInfo *info = intl->UserDialogInfo();
    lblText->setText(info->LblSearchText);
    btnNext->setText(info->BtnNext);
    btnClose->setText(info->BtnClose);
    grpOptions->setTitle(info->GrpOptions);
    chkCase->setText(info->ChkCaseSentitive);
    chkWholeWords->setText(info->ChkWholeWords);
    grpFields->setTitle(info->GrpFields);
    grpDirection->setTitle(info->GrpDirection);
    rbForward->setText(info->RbForward);
    rbBackward->setText(info->RbBackward);
    grpOrigin->setTitle(info->GrpOrigin);
    rbCursor->setText(info->RbFromCursor);
    rbBeginning->setText(info->RbFromBeginning);
}

void TfrmSearchDlg::BuildFieldList()
{
    cbbFields->clear();
    m_fieldNames.clear();
    const TFDBGrid *grid = m_owner.SearchGrid;
    ClientDataSet *ds = grid ? grid->DataSet() : nullptr;
    if (!ds)
        return;
    QStringList entries;
    for (Field *field : ds->fields()) {
        if (field->isVisible())
            entries.append(field->displayLabel() + QLatin1Char('\t') + field->fieldName());
    }
    if (m_owner.SortFields == sfSortByFieldName)
        std::stable_sort(entries.begin(), entries.end());
    for (const QString &entry : std::as_const(entries)) {
        const qsizetype tab = entry.lastIndexOf(QLatin1Char('\t'));
        cbbFields->addItem(entry.left(tab));
        m_fieldNames.append(entry.mid(tab + 1));
    }
    // An empty list leaves no current item, and SelectedFieldName then returns an empty string.
    cbbFields->setCurrentIndex(m_fieldNames.isEmpty() ? -1 : 0);
}

bool TfrmSearchDlg::SelectField(const QString &fieldName)
{
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        // The comparison ignores case and the first match wins. Only the index is set, so
        // OnSelectField is not called.
        if (m_fieldNames.at(i).compare(fieldName, Qt::CaseInsensitive) == 0) {
            cbbFields->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

QString TfrmSearchDlg::SelectedFieldName() const
{
    // value() gives an empty string for index -1 or any index outside the list.
    return m_fieldNames.value(cbbFields->currentIndex());
}

bool TfrmSearchDlg::Next()
{
    const QString text = cbbText->currentText();
    // An EAbort from a callback or the search ends Next with false and no message. Any other
    // Exception is shown as an error.
    try {
        if (m_owner.BeforeSearch)
            m_owner.BeforeSearch(*this);
        // With ShowMessages off, an empty text goes on to the search.
        if (m_owner.ShowMessages && text.isEmpty()) {
            const QString blank = m_owner.UserIntl ? m_owner.UserIntl->UserMessages()->SearchedTextBlank
                                                   : TKlUserMessages().SearchedTextBlank;
            Dialogs::message(DialogKind::Error, blank);
            cbbText->setFocus();
            return false;
        }
        m_owner.SetSearchText(text);
        const QString fieldName = SelectedFieldName();
        TSearchOptions options;
        options.Backward = rbBackward->isChecked();
        options.WholeCell = chkWholeWords->isChecked();
        options.CaseSensitive = chkCase->isChecked();
        bool found = false;
        // Searching from the beginning happens only once. The origin then switches to the cursor,
        // so the next click continues from the hit. If the first try fails, the same search runs
        // again from the cursor.
        if (rbBeginning->isChecked()) {
            options.FromBeginning = true;
            found = TklSearchDialog::Search(m_owner.SearchGrid, fieldName, text, options, m_owner.NotActiveMessage());
            rbCursor->setChecked(true);
            options.FromBeginning = false;
        }
        if (!found)
            found = TklSearchDialog::Search(m_owner.SearchGrid, fieldName, text, options, m_owner.NotActiveMessage());
        if (m_owner.AfterSearch)
            m_owner.AfterSearch(*this, found);
        if (!found && m_owner.ShowMessages) {
            QString notFound = m_owner.UserIntl ? m_owner.UserIntl->UserMessages()->SearchedTextNotFound
                                                : TKlUserMessages().SearchedTextNotFound;
            // Each "%s" in the message becomes the searched text, so "'%s' not found" with "abc"
            // reads "'abc' not found".
            Dialogs::message(DialogKind::Information, notFound.replace(QStringLiteral("%s"), text));
        }
        return found;
    } catch (const EAbort &) {
        return false;
    } catch (const Exception &e) {
        Dialogs::message(DialogKind::Error, e.message());
        return false;
    }
}

void TfrmSearchDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show. The flag limits sizing, centring and OnInitDialog to the first
    // one.
    if (m_initialised)
        return;
    m_initialised = true;
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (m_owner.OnInitDialog)
        m_owner.OnInitDialog(*this);
    cbbText->setFocus();
    // Selecting all lets the first typing replace the earlier text.
    cbbText->lineEdit()->selectAll();
}
