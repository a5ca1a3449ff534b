/*
 * Shows the phrases as an editable list with buttons to add and delete entries. OK or a double
 * click accepts, and chosen() gives the current item. A trimmed, blank-free snapshot taken in the
 * constructor is compared with phrases() to tell whether anything changed.
 */
#include "lookup/PhraseDialog.h"

#include "ui/HostTexts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PhraseDialog::PhraseDialog(const QStringList &phrases, QWidget *parent)
    : QDialog(parent)
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("dlgPhrases"));
    setWindowTitle(HostTexts::text("Common phrases"));
    m_list->setObjectName(QStringLiteral("lstPhrases"));
    for (const QString &phrase : phrases)
        addPhrase(phrase);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    // Taken through phrases() so it is trimmed and blank-free like later reads: a given " hi " is
    // stored as "hi" and does not count as a change.
    m_original = PhraseDialog::phrases();

    auto *add = new QPushButton(HostTexts::text("&Add"), this);
    auto *remove = new QPushButton(HostTexts::text("&Delete"), this);
    add->setAutoDefault(false);
    remove->setAutoDefault(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *edits = new QHBoxLayout;
    edits->addWidget(add);
    edits->addWidget(remove);
    edits->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(edits);
    layout->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, [this] {
        addPhrase(HostTexts::text("New phrase"));
        m_list->setCurrentRow(m_list->count() - 1);
        // The new item opens for editing at once; if kept unchanged, its placeholder text is still
        // a phrase and makes the list modified.
        m_list->editItem(m_list->currentItem());
    });
    connect(remove, &QPushButton::clicked, this, &PhraseDialog::removeCurrent);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void PhraseDialog::addPhrase(const QString &text)
{
    auto *item = new QListWidgetItem(text, m_list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void PhraseDialog::removeCurrent()
{
    // With no current row takeItem gives no item, and deleting a null pointer does nothing.
    delete m_list->takeItem(m_list->currentRow());
}

QStringList PhraseDialog::phrases() const
{
    QStringList result;
    for (int i = 0; i < m_list->count(); ++i) {
        const QString text = m_list->item(i)->text().trimmed();
        if (!text.isEmpty())
            result << text;
    }
    return result;
}

QString PhraseDialog::chosen() const
{
    const QListWidgetItem *item = m_list->currentItem();
    // Returns the text untrimmed, unlike phrases().
    return item ? item->text() : QString();
}

bool PhraseDialog::isModified() const
{
    return phrases() != m_original;
}
