/*
 * Builds the modal attachment dialog for one record and carries out its commands through the
 * server's counter object. The constructor lays out the key and count labels, the file list and
 * the buttons, and pairs each command button with a QAction that serves the context menu and the
 * shortcut. reload fetches the list into m_entries, and the tree shows those entries in the same
 * order, so a tree row index is also an entry index. addFiles, openFile, saveCopy and removeFile
 * work on those rows and call the server; add and remove then reload the list. Server failures are
 * caught and shown, and catalogue messages fall back to built-in texts.
 */
#include "AnnexWindow.h"
#include "AnnexComponent.h"
#include "AnnexLinks.h"

#include "core/Dialogs.h"
#include "core/Exception.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessaro::annex {

namespace {

QString stamp(const QString &date, const QString &time)
{
    // Date is yyyyMMdd and time is padded with zeros on the right to six digits and cut there, so
    // a four-digit time gets seconds of 00. An unparsable pair shows the raw date text.
    const QDateTime at = QDateTime::fromString(
        date + time.leftJustified(6, QLatin1Char('0')).left(6), QStringLiteral("yyyyMMddHHmmss"));
    return at.isValid() ? at.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : date;
}

} // namespace

TfrmAnnex::TfrmAnnex(AnnexRecord record, AutomationRef counter, QWidget *parent)
    : QDialog(parent)
    , m_record(std::move(record))
    , m_counter(std::move(counter))
{
    setObjectName(QStringLiteral("TfrmAnnex"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    m_lblKey = new QLabel(this);
    m_lblKey->setObjectName(QStringLiteral("lblKey"));
    m_lblKey->setWordWrap(true);
    m_lblKey->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lblCount = new QLabel(this);
    m_lblCount->setObjectName(QStringLiteral("lblCount"));
    auto *top = new QHBoxLayout;
    top->addWidget(m_lblKey, 1);
    top->addWidget(m_lblCount);
    layout->addLayout(top);

    m_lvFiles = new QTreeWidget(this);
    m_lvFiles->setObjectName(QStringLiteral("lvFiles"));
    m_lvFiles->setRootIsDecorated(false);
    m_lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lvFiles->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_lvFiles->setColumnCount(4);
    m_lvFiles->header()->setStretchLastSection(false);
    m_lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        m_lvFiles->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    layout->addWidget(m_lvFiles, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The action's object name is "mi" plus the button name after "btn", so "btnAdd" gives
    // "miAdd". applyTexts and updateCommands rebuild "btn" plus the rest to find the button again.
    // Adding the action to the list puts it in the list's context menu.
    auto button = [this, buttons](const char *name, const QKeySequence &key, void (TfrmAnnex::*handler)()) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        // No button becomes the dialog's default when focused, so Enter goes to the Open action
        // bound to it.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        auto *action = new QAction(this);
        action->setObjectName(QStringLiteral("mi") + QLatin1String(name).mid(3));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_lvFiles->addAction(action);
        addAction(action);
        connect(b, &QPushButton::clicked, this, handler);
        connect(action, &QAction::triggered, this, handler);
        return b;
    };
    m_btnAdd = button("btnAdd", QKeySequence(Qt::Key_Insert), &TfrmAnnex::addCommand);
    m_btnOpen = button("btnOpen", QKeySequence(Qt::Key_Return), &TfrmAnnex::openCommand);
    m_btnSave = button("btnSave", QKeySequence::Save, &TfrmAnnex::saveCommand);
    m_btnRemove = button("btnRemove", QKeySequence::Delete, &TfrmAnnex::removeCommand);
    m_btnClose = new QPushButton(this);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setAutoDefault(false);
    buttons->addWidget(m_btnClose);
    layout->addLayout(buttons);
    // Close accepts, while Esc goes through QDialog's own reject, so the value from exec tells the
    // two apart.
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // The clicked item is ignored and the current row is opened.
    connect(m_lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] { openCommand(); });
    connect(m_lvFiles, &QTreeWidget::itemSelectionChanged, this, &TfrmAnnex::updateCommands);

    applyTexts();
    resize(640, 360);
    // Runs last because it reads every button; the list is still empty until the caller's reload.
    updateCommands();
}

QString TfrmAnnex::text(const char *key, const char *builtIn) const
{
    return annexText(QLatin1String(key), QString::fromUtf8(builtIn));
}

void TfrmAnnex::applyTexts()
{
    setWindowTitle(text("Caption", "附件"));
    // Fields and values pair up by position: fields "A||B" with key "1||2" give "A = 1, B = 2". A
    // value without a matching non-empty field is shown alone.
    QStringList fields = m_record.keyFields.split(QStringLiteral("||"));
    const QStringList values = m_record.key.split(QStringLiteral("||"));
    QStringList pairs;
    for (int i = 0; i < values.size(); ++i)
        pairs.append(i < fields.size() && !fields.at(i).isEmpty() ? fields.at(i) + QStringLiteral(" = ") + values.at(i)
                                                                  : values.at(i));
    // The placeholder is replaced literally, so a translated text must keep "%s" to show the key.
    m_lblKey->setText(text("lblKey", "资料: %s").replace(QLatin1String("%s"), pairs.join(QStringLiteral(", "))));
    m_lvFiles->setHeaderLabels({ text("colName", "文件名称"), text("colSize", "大小"), text("colDate", "加入日期"),
        text("colUser", "加入人") });
    m_btnAdd->setText(text("btnAdd", "加入(&A)"));
    m_btnOpen->setText(text("btnOpen", "打开(&O)"));
    m_btnSave->setText(text("btnSave", "另存(&S)"));
    m_btnRemove->setText(text("btnRemove", "删除(&D)"));
    m_btnClose->setText(text("btnClose", "关闭(&C)"));
    for (QAction *action : actions())
        action->setText(findChild<QPushButton *>(QStringLiteral("btn") + action->objectName().mid(2))->text());
    fitMinimum();
}

void TfrmAnnex::fitMinimum()
{
    // Captions differ by language: no button is ever narrower than its caption.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setMinimumWidth(b->sizeHint().width());
    m_lblCount->setMinimumWidth(m_lblCount->sizeHint().width());
    // The minimum is the layout's own hint, but never smaller than 420 × 240.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(420, 240)));
}

Variant TfrmAnnex::counter(const QString &call, const VariantList &args)
{
    if (!m_counter)
        throw Exception(QStringLiteral("No connection to the application server."));
    // GETCOUNTER receives the call's name, its arguments as one array, and a pair of the record's
    // company and an empty text.
    VariantList list { call, Variant::fromList(args), Variant::fromList({ m_record.company, QString() }) };
    const QString member = QStringLiteral("GETCOUNTER");
    try {
        return m_counter->invoke(member, list);
    } catch (const Exception &e) {
        // The server's refusal is the user's message; the name of the call
        // that carried it is not.
        const QString prefix = member + QStringLiteral(": ");
        // A refusal reading "GETCOUNTER: no right" reaches the user as "no right"; other messages
        // pass unchanged.
        throw Exception(e.message().startsWith(prefix) ? e.message().mid(prefix.size()) : e.message());
    }
}

void TfrmAnnex::showError(const QString &id, const QStringList &args, const QString &fallback)
{
    QString message = catalogueText(QStringLiteral("E"), id);
    if (message.isEmpty())
        message = fallback;
    // Each argument fills the next "%s" in turn. Arguments left over once no "%s" remains are
    // dropped.
    for (const QString &arg : args) {
        const int at = message.indexOf(QLatin1String("%s"));
        if (at >= 0)
            message.replace(at, 2, arg);
    }
    showServerError(message);
}

void TfrmAnnex::showServerError(const QString &message)
{
    MessageDialogRequest request;
    request.kind = DialogKind::Error;
    request.caption = windowTitle();
    request.text = message;
    request.parent = this;
    Dialogs::showMessage(request);
}

bool TfrmAnnex::reload()
{
    // Cleared first, so a failed load leaves an empty list and a count of 0.
    m_entries.clear();
    m_lvFiles->clear();
    bool ok = true;
    try {
        const Variant answer = counter(QStringLiteral("AnnexList"), { m_record.program, m_record.key });
        // The answer's element 0 is the server's size limit. Only a positive value replaces the
        // current limit, which otherwise keeps its default or last value.
        const qint64 limit = answer.isArray() && answer.length() > 0 ? answer.at(0).toInt64Or(0) : 0;
        if (limit > 0)
            m_maxFileSize = limit;
        const Variant rows = answer.isArray() && answer.length() > 1 ? answer.at(1) : Variant();
        // Each row carries seqNo, name, size, date, time and user at positions 0 to 5. A missing
        // or non-array rows element gives an empty list.
        for (const Variant &row : rows.isArray() ? rows.toList() : VariantList {}) {
            Entry e;
            e.seqNo = int(row.at(0).toInt64Or(0));
            e.name = row.at(1).toString();
            e.size = row.at(2).toInt64Or(0);
            e.date = stamp(row.at(3).toString(), row.at(4).toString());
            e.user = row.at(5).toString();
            m_entries.append(e);
        }
    } catch (const std::exception &e) {
        showServerError(QString::fromUtf8(e.what()));
        ok = false;
    }
    const QLocale locale;
    for (const Entry &e : std::as_const(m_entries)) {
        auto *item = new QTreeWidgetItem(m_lvFiles, { e.name, locale.formattedDataSize(e.size), e.date, e.user });
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, e.name);
    }
    // Making the first row current enables Open and Save right after a load.
    if (!m_entries.isEmpty())
        m_lvFiles->setCurrentItem(m_lvFiles->topLevelItem(0));
    m_lblCount->setText(
        text("lblCount", "共 %d 个文件").replace(QLatin1String("%d"), QString::number(m_entries.size())));
    updateCommands();
    return ok;
}

int TfrmAnnex::fileCount() const
{
    return int(m_entries.size());
}

QString TfrmAnnex::fileName(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries.at(row).name : QString();
}

int TfrmAnnex::currentRow() const
{
    QTreeWidgetItem *item = m_lvFiles->currentItem();
    return item ? m_lvFiles->indexOfTopLevelItem(item) : -1;
}

void TfrmAnnex::updateCommands()
{
    const bool row = currentRow() >= 0;
    // A user who may not change the record only opens and saves copies.
    const bool mayChange = m_record.flag != QLatin1String("0");
    m_btnAdd->setEnabled(mayChange);
    for (QPushButton *b : { m_btnOpen, m_btnSave })
        b->setEnabled(row);
    m_btnRemove->setEnabled(row && mayChange);
    for (QAction *action : actions())
        action->setEnabled(findChild<QPushButton *>(QStringLiteral("btn") + action->objectName().mid(2))->isEnabled());
}

int TfrmAnnex::addFiles(const QStringList &paths)
{
    int added = 0;
    // Integer division rounds down the MB figure in the message: a 1.5 MiB limit is reported as 1.
    const int mb = int(m_maxFileSize / (1024 * 1024));
    // Several large files take a while: show how far it got, and stop between files when asked.
    QProgressDialog progress(text("sAdding", "正在加入附件..."), text("btnCancel", "取消"), 0, int(paths.size()), this);
    progress.setObjectName(QStringLiteral("dlgProgress"));
    progress.setWindowModality(Qt::WindowModal);
    // The progress dialog appears only if adding takes longer than a second.
    progress.setMinimumDuration(1000);
    for (int i = 0; i < paths.size(); ++i) {
        progress.setValue(i);
        if (progress.wasCanceled())
            break;
        const QString &path = paths.at(i);
        const QFileInfo info(path);
        const QString name = info.fileName();
        // Checked before reading, so an oversized file is never loaded into memory.
        if (info.size() > m_maxFileSize) {
            progress.hide();
            showError(QStringLiteral("000085"), { name, QString::number(mb) },
                text("sTooLarge", "文件 %s 超过附件大小上限 %s MB，未加入!"));
            continue;
        }
        QFile file(path);
        QByteArray data;
        if (file.open(QIODevice::ReadOnly))
            data = file.read(m_maxFileSize + 1);
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            progress.hide();
            showError(QStringLiteral("000088"), { QDir::toNativeSeparators(path), file.errorString() },
                text("sCannotRead", "无法读取文件 %s: %s"));
            continue;
        }
        // The file may have grown since it was measured.
        if (data.size() > m_maxFileSize) {
            progress.hide();
            showError(QStringLiteral("000085"), { name, QString::number(mb) },
                text("sTooLarge", "文件 %s 超过附件大小上限 %s MB，未加入!"));
            continue;
        }
        try {
            counter(QStringLiteral("AnnexAdd"),
                { m_record.program, m_record.key, m_record.keyFields, name, QString::fromLatin1(data.toBase64()) });
            ++added;
        } catch (const std::exception &e) {
            // The message alone, with nothing over its button.
            progress.reset();
            progress.hide();
            showServerError(QString::fromUtf8(e.what()));
            // A server refusal stops the whole batch; the remaining files are not tried.
            break;
        }
    }
    if (progress.isVisible())
        progress.setValue(int(paths.size()));
    // Runs even after a cancel or failure, so the list shows exactly what the server stored.
    reload();
    return added;
}

QByteArray TfrmAnnex::content(int row)
{
    const Variant answer
        = counter(QStringLiteral("AnnexRead"), { m_record.program, m_record.key, m_entries.at(row).seqNo });
    return QByteArray::fromBase64(answer.toString().toLatin1());
}

bool TfrmAnnex::openFile(int row)
{
    if (row < 0 || row >= m_entries.size())
        return false;
    const QString name = m_entries.at(row).name;
    QString target;
    try {
        const QByteArray data = content(row);
        // A folder of its own for every file opened: names never collide and
        // the program that shows it keeps it after this window closes.
        const QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("tessaro-annex"));
        QDir().mkpath(base);
        // The shared base folder is limited to its owner before each per-file folder is made
        // inside it.
        QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QTemporaryDir folder(QDir(base).filePath(QStringLiteral("XXXXXX")));
        // The XXXXXX is replaced with a unique name. Turning off auto-removal keeps the folder
        // after this call returns.
        folder.setAutoRemove(false);
        if (!folder.isValid())
            throw Exception(folder.errorString());
        target = folder.filePath(SafeFileName(name));
        if (!saveCopy(row, target, data))
            return false;
    } catch (const std::exception &e) {
        showServerError(QString::fromUtf8(e.what()));
        return false;
    }
    // A false result from the opener is returned without a message.
    return openWithDesktop(target);
}

bool TfrmAnnex::saveCopy(int row, const QString &path)
{
    if (row < 0 || row >= m_entries.size())
        return false;
    try {
        return saveCopy(row, path, content(row));
    } catch (const std::exception &e) {
        showServerError(QString::fromUtf8(e.what()));
        return false;
    }
}

bool TfrmAnnex::saveCopy(int, const QString &path, const QByteArray &data)
{
    // Whole or not at all: a failed write leaves no half file behind.
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it on commit. A short write or a failed
    // commit shows message 000089 and leaves the target as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        showError(QStringLiteral("000089"), { QDir::toNativeSeparators(path), file.errorString() },
            text("sCannotWrite", "无法写入文件 %s: %s"));
        return false;
    }
    return true;
}

bool TfrmAnnex::removeFile(int row, bool ask)
{
    if (row < 0 || row >= m_entries.size())
        return false;
    if (ask) {
        MessageDialogRequest request;
        request.kind = DialogKind::Confirmation;
        request.caption = windowTitle();
        request.text = text("sAskRemove", "确定要删除附件 %s 吗?").replace(QLatin1String("%s"), m_entries.at(row).name);
        request.buttons = { DialogButton::Yes, DialogButton::No };
        request.defaultButton = DialogButton::No;
        request.parent = this;
        // Any answer other than Yes, including closing the box, cancels the removal.
        if (Dialogs::showMessage(request) != mrYes)
            return false;
    }
    bool ok = true;
    try {
        counter(QStringLiteral("AnnexRemove"), { m_record.program, m_record.key, m_entries.at(row).seqNo });
    } catch (const std::exception &e) {
        showServerError(QString::fromUtf8(e.what()));
        ok = false;
    }
    // Reloads even after a failure, so the list matches the server again.
    reload();
    return ok;
}

void TfrmAnnex::addCommand()
{
    QFileDialog dialog(this, text("sAddTitle", "加入附件"));
    dialog.setObjectName(QStringLiteral("dlgAddFiles"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    addFiles(dialog.selectedFiles());
}

void TfrmAnnex::openCommand()
{
    openFile(currentRow());
}

void TfrmAnnex::saveCommand()
{
    const int row = currentRow();
    if (row < 0)
        return;
    QFileDialog dialog(this, text("sSaveTitle", "另存附件"));
    dialog.setObjectName(QStringLiteral("dlgSaveCopy"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Offers the stored name made safe for the file system as the suggestion.
    dialog.selectFile(SafeFileName(m_entries.at(row).name));
    if (Dialogs::exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveCopy(row, dialog.selectedFiles().constFirst());
}

void TfrmAnnex::removeCommand()
{
    removeFile(currentRow(), true);
}

} // namespace tessaro::annex
