// The maintenance window's attachments (through the real attachment window
// and server) and its print commands: preview, batch print, voucher formats.
#include "FormRig.h"

#include "AnnexComponent.h"
#include "AnnexWindow.h"

#include "controls/FDBGrid.h"
#include "datamodules/BaseCD.h"
#include "core/Dialogs.h"
#include "core/IniFile.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "session/Brokers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tessaro;
using tessaro::annex::TfrmAnnex;

namespace {

// Returns the TA001 value of the main dataset's current record; these tests use it as the
// attachment key.
QString key(const FormRig &rig)
{
    return rig.main()->fieldByName(QStringLiteral("TA001")).asString();
}

// Returns the marker "<missing>" when the file cannot be opened, so a missing file never compares
// equal to empty content.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A window whose print hook records what it would print.
class PrintingWindow : public TfrmSingle
{
public:
    // Records what would be printed instead of printing. The "preview " prefix shows whether
    // PreviewFlag was set during the call.
    void PrintRecord() override
    {
        printed.append((PreviewFlag() ? QStringLiteral("preview ") : QString())
            + cdsMain()->fieldByName(QStringLiteral("TA001")).asString());
    }
    QStringList printed;
};

} // namespace

class AttachPrintTest : public FormTest
{
protected:
    // Clears the file opener hook before the base teardown, because a hook set by a test captures
    // that test's locals by reference.
    void TearDown() override
    {
        tessaro::annex::SetFileOpener({});
        FormTest::TearDown();
    }
    int stored(const QString &record)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ATTACH WHERE KeyValues = '%1'").arg(record)).toInt();
    }
};

TEST_F(AttachPrintTest, AttachmentsAddedOpenedSavedRemovedAndGoneWithTheirRecord)
{
    start();
    rig->show();
    TfrmSingle &form = *rig->form;
    const QString record = key(*rig);
    QTemporaryDir folder;
    // 70000 bytes of the pattern i*31 mod 256 (byte 9 is 279 mod 256 = 23) checks that binary
    // content larger than a small buffer survives the round trip.
    QByteArray binary(70000, Qt::Uninitialized);
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 31 % 256);
    // A name with non-ASCII letters and a space must come back unchanged from the window.
    const QString cv = folder.filePath(QStringLiteral("简历 v2.bin"));
    const QString note = folder.filePath(QStringLiteral("note.txt"));
    ASSERT_TRUE(writeFile(cv, binary));
    ASSERT_TRUE(writeFile(note, "note"));
    QStringList opened;
    // Records the path the window hands over instead of launching a program; returning true
    // reports that the open succeeded.
    tessaro::annex::SetFileOpener([&opened](const QString &path) {
        opened.append(path);
        return true;
    });

    // The single-table window offers no attachments until it allows them.
    form.ShowAttachments();
    // Before SetAttachmentsAllowed(true), ShowAttachments opens no dialog at all.
    EXPECT_TRUE(rig->dialogs.dialogNames().isEmpty());
    form.SetAttachmentsAllowed(true);

    QString keyText, copy = folder.filePath(QStringLiteral("copy.txt"));
    // The handler runs while the attachment window is modal. It adds two files, opens the first,
    // saves a copy of the second, then removes the second without asking for confirmation, which
    // leaves one stored file.
    rig->dialogs.handleDialog([&](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmAnnex &>(dialog);
        keyText = window.findChild<QLabel *>(QStringLiteral("lblKey"))->text();
        EXPECT_EQ(window.fileCount(), 0);
        EXPECT_EQ(window.addFiles({ cv, note }), 2);
        EXPECT_EQ(window.fileCount(), 2);
        EXPECT_EQ(window.fileName(0), QStringLiteral("简历 v2.bin"));
        EXPECT_TRUE(window.openFile(0));
        EXPECT_TRUE(window.saveCopy(1, copy));
        EXPECT_TRUE(window.removeFile(1, false));
        EXPECT_EQ(window.fileCount(), 1);
        return int(QDialog::Accepted);
    });
    form.ShowAttachments();
    EXPECT_EQ(rig->dialogs.dialogNames(), QStringList { QStringLiteral("TfrmAnnex") });
    // The window's key label names the key field and the current record's value.
    EXPECT_TRUE(keyText.contains(QStringLiteral("TA001 = ") + record)) << keyText.toStdString();
    EXPECT_EQ(form.CurrentAttachmentKey(), record);
    ASSERT_EQ(opened.size(), 1);
    // The opener receives a file named after the stored name, holding the original bytes.
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral("/简历 v2.bin"))) << opened.first().toStdString();
    EXPECT_EQ(fileContent(opened.first()), binary);
    EXPECT_EQ(fileContent(copy), QByteArray("note"));
    EXPECT_EQ(stored(record), 1);

    // LoadAttachmentKeys has to run before AttachmentKeys and HasAttachments reflect the rows
    // saved above.
    form.LoadAttachmentKeys();
    EXPECT_EQ(form.AttachmentKeys(), QStringList { record });
    EXPECT_TRUE(form.HasAttachments());
    // ShowAttachmentState marks the button with the "hasAttachments" property and an icon.
    QToolButton button;
    form.ShowAttachmentState(&button);
    EXPECT_TRUE(button.property("hasAttachments").toBool());
    EXPECT_FALSE(button.icon().isNull());

    // Deleting the record also removes its attachment rows and clears the window's cached keys and
    // current key.
    EXPECT_TRUE(form.DeleteRecord(false));
    EXPECT_EQ(stored(record), 0);
    EXPECT_TRUE(form.AttachmentKeys().isEmpty());
    EXPECT_TRUE(form.CurrentAttachmentKey().isEmpty());
    EXPECT_FALSE(form.HasAttachments());
}

TEST(SafeFileNameTest, AStoredNameBecomesOneNameInsideTheFolder)
{
    // Path separators ('/', '\\', ':'), reserved characters and control characters each become
    // '_'. Names that would be empty, "." or ".." become "attachment". Leading and trailing spaces
    // and dots are trimmed, so " name. . " gives "name". ".." inside a name is harmless once its
    // separators are gone.
    const struct {
        const char *stored;
        const char *safe;
    } cases[] = {
        { "简历 v2.bin", "简历 v2.bin" },
        { "../../x", ".._.._x" },
        { "..", "attachment" },
        { ".", "attachment" },
        { "", "attachment" },
        { "/etc/passwd", "_etc_passwd" },
        { "a\\b", "a_b" },
        { "..\\..\\x", ".._.._x" },
        { "C:x.txt", "C_x.txt" },
        { "a*b?c\"d<e>f|g", "a_b_c_d_e_f_g" },
        { "tab\tnl\ndel\x7f", "tab_nl_del_" },
        { " name. . ", "name" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(tessaro::annex::SafeFileName(QString::fromUtf8(c.stored)), QString::fromUtf8(c.safe)) << c.stored;
    // A long name keeps its extension within one name's 255 bytes.
    const QString longName = tessaro::annex::SafeFileName(QString(300, u'名') + QStringLiteral(".pdf"));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QStringLiteral("名.pdf"))) << longName.toStdString();
}

TEST_F(AttachPrintTest, AStoredNameThatClimbsIsSavedInsideTheChosenFolder)
{
    start();
    rig->show();
    rig->form->SetAttachmentsAllowed(true);
    const QString record = key(*rig);
    QTemporaryDir top;
    // The chosen folder is two levels below top, so an unsanitized "../../x" would resolve to
    // top/x, which is exactly the source path.
    const QString chosen = top.filePath(QStringLiteral("a/b"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString source = top.filePath(QStringLiteral("x"));
    ASSERT_TRUE(writeFile(source, "attached"));
    QStringList offered;
    rig->dialogs.handleDialog([&](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmAnnex &>(dialog);
        EXPECT_EQ(window.addFiles({ source }), 1);
        // The source is deleted once it is stored, so its reappearance at the end would expose a
        // write outside the chosen folder.
        QFile::remove(source);
        // The stored name is changed in the database directly, and reload() makes the window show
        // it.
        execSql(
            *m_storage, QStringLiteral("UPDATE ATTACH SET FileName = '../../x' WHERE KeyValues = '%1'").arg(record));
        EXPECT_TRUE(window.reload());
        EXPECT_EQ(window.fileName(0), QStringLiteral("../../x"));
        // The save dialog in the chosen folder, accepted with the name it offers.
        rig->dialogs.handleDialog([&](QDialog &saveDialog) {
            auto &files = dynamic_cast<QFileDialog &>(saveDialog);
            files.setDirectory(chosen);
            // selectedFiles() captures the name the save dialog offers, which must already be
            // sanitized.
            offered = files.selectedFiles();
            return int(QDialog::Accepted);
        });
        // saveCommand opens the nested save dialog handled just above.
        window.saveCommand();
        return int(QDialog::Accepted);
    });
    rig->form->ShowAttachments();
    EXPECT_EQ(offered, QStringList { QDir(chosen).filePath(QStringLiteral(".._.._x")) });
    EXPECT_EQ(fileContent(QDir(chosen).filePath(QStringLiteral(".._.._x"))), QByteArray("attached"));
    EXPECT_FALSE(QFile::exists(source)) << "written outside the chosen folder";
}

TEST_F(AttachPrintTest, TooLargeOrUnreadableFilesAreRefusedWithTheirMessage)
{
    // With this setting row at '1', the window's maximum size is 1024*1024 bytes, as asserted
    // below.
    execSql(*m_storage, QStringLiteral("INSERT INTO ADMSS (SS001, SS002, SS003) VALUES ('OWJnez49', 'ATTMAXMB', '1')"));
    start();
    rig->show();
    rig->form->SetAttachmentsAllowed(true);
    QTemporaryDir folder;
    const QString atLimit = folder.filePath(QStringLiteral("at"));
    const QString past = folder.filePath(QStringLiteral("past"));
    // One file exactly at the limit and one a byte over it shows that the limit is inclusive.
    ASSERT_TRUE(writeFile(atLimit, QByteArray(1024 * 1024, 'a')));
    ASSERT_TRUE(writeFile(past, QByteArray(1024 * 1024 + 1, 'p')));
    rig->dialogs.handleDialog([&](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmAnnex &>(dialog);
        EXPECT_EQ(window.maxFileSize(), 1024 * 1024);
        // Of an oversized file, a missing path and a file at the limit, only the last is added.
        // Each refusal raises its own error message, two in all.
        EXPECT_EQ(window.addFiles({ past, folder.filePath(QStringLiteral("missing")), atLimit }), 1);
        EXPECT_EQ(window.fileCount(), 1);
        return int(QDialog::Accepted);
    });
    rig->form->ShowAttachments();
    const QStringList ids = rig->shownIds();
    EXPECT_TRUE(ids.contains(QStringLiteral("E000085")) && ids.contains(QStringLiteral("E000088")))
        << ids.join(u',').toStdString();
    ASSERT_EQ(rig->dialogs.messages().size(), 2);
    EXPECT_EQ(rig->dialogs.messages().at(0).request.kind, DialogKind::Error);
    EXPECT_EQ(stored(key(*rig)), 1);
}

TEST_F(AttachPrintTest, AUserWithoutTheChangeRightIsRefusedByTheServer)
{
    // HR01 changes only its own and its group's records.
    const QString record = firstCandidate(*m_storage);
    // The record's creator and group are moved outside HR01's reach, so the server refuses the
    // upload. addFiles returns 0, and the single message names the record.
    execSql(*m_storage,
        QStringLiteral("UPDATE $$CNDTA SET CREATOR = 'KL', USR_GROUP = 'ADMIN' WHERE TA001 = '%1'").arg(record));
    start(QStringLiteral("HR01"));
    rig->show();
    // Confirms that HR01's window opens on the record that was just changed.
    ASSERT_EQ(key(*rig), record);
    rig->form->SetAttachmentsAllowed(true);
    QTemporaryDir folder;
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("a")), "a"));
    rig->dialogs.handleDialog([&](QDialog &dialog) {
        EXPECT_EQ(dynamic_cast<TfrmAnnex &>(dialog).addFiles({ folder.filePath(QStringLiteral("a")) }), 0);
        return int(QDialog::Accepted);
    });
    rig->form->ShowAttachments();
    ASSERT_EQ(rig->dialogs.messages().size(), 1);
    EXPECT_TRUE(rig->dialogs.messages().at(0).request.text.contains(record));
    EXPECT_EQ(stored(record), 0);
}

TEST_F(AttachPrintTest, PreviewSetsTheFlagOnlyWhileItRunsAndBatchPrintWalksTheSelection)
{
    FormRig::Start how;
    how.window = [] { return new PrintingWindow; };
    start(how);
    rig->show();
    auto &form = static_cast<PrintingWindow &>(*rig->form);
    const QString current = key(*rig);
    // Preview runs PrintRecord with the flag set and clears it afterwards; plain print runs it
    // with the flag unset.
    form.Action(QStringLiteral("miPreview"))->trigger();
    form.Action(QStringLiteral("miPrint"))->trigger();
    EXPECT_EQ(form.printed, QStringList({ QStringLiteral("preview ") + current, current }));
    EXPECT_FALSE(form.PreviewFlag());

    auto *grid = qobject_cast<TFDBGrid *>(form.gdHead());
    ASSERT_NE(grid, nullptr);
    QStringList expected;
    // Rows are selected out of order (4, 1, 2), while batch print walks them in row order. The
    // expected keys are therefore collected by visiting rows 1, 2 and 4.
    for (int row : { 4, 1, 2 }) {
        grid->SetRowSelected(row, true);
    }
    for (int row : { 1, 2, 4 }) {
        rig->main()->gotoBookmark(rig->main()->bookmarkAt(row));
        expected.append(key(*rig));
    }
    form.printed.clear();
    form.Action(QStringLiteral("miBBPrint"))->setEnabled(true);
    form.Action(QStringLiteral("miBBPrint"))->trigger();
    EXPECT_EQ(form.printed, expected);
    // Batch print clears the grid selection once it finishes.
    EXPECT_EQ(grid->SelectedCount(), 0);
}

TEST_F(AttachPrintTest, VoucherFormatsAndTheWorkstationDefault)
{
    // Formats of print codes that merely contain the program's are offered too.
    execSql(*m_storage, QStringLiteral("DELETE FROM WARRANT"));
    // The two CNDR02 rows and the row whose code contains CNDR02 are offered; "ZZZ" is not.
    for (const char *row : { "('CNDR02', 'B')", "('CNDR02', 'A & Co')", "('XCNDR02Y', 'C')", "('ZZZ', 'Other')" })
        execSql(*m_storage, QStringLiteral("INSERT INTO WARRANT (NT001, NT002) VALUES ") + QLatin1String(row));
    start();
    rig->show();
    TfrmSingle &form = *rig->form;
    const QString program = form.ReportProgram().toUpper();
    ASSERT_EQ(program, QStringLiteral("CNDR02"));
    QMenu menu;
    // Lists each item's formatName in menu order, with '*' before the checked one.
    auto marks = [&menu] {
        QStringList items;
        for (QAction *a : menu.actions())
            items.append((a->isChecked() ? QStringLiteral("*") : QString()) + a->property("formatName").toString());
        return items.join(u',');
    };
    auto click = [&menu](int index) { menu.actions().at(index)->trigger(); };
    const QString file = TfrmSingle::UserDefaultsFile();
    // The workstation default is stored under program + '_' + record key in the VoucherFormatDef
    // section. "<New>" stands for no entry.
    const QString iniKey = program + QLatin1Char('_') + key(*rig);
    auto stored = [&] {
        return tessaro::IniFile(file).value(QStringLiteral("VoucherFormatDef"), iniKey, QStringLiteral("<New>"));
    };

    form.FillVoucherFormats(&menu, false);
    // Items are sorted by name, so "A & Co" comes before "B", and the '&' survives in the
    // formatName property.
    EXPECT_EQ(marks(), QStringLiteral("A & Co,B,C"));

    // The confirmation raised by the click is answered in advance; Cancel leaves both the marks
    // and the file untouched.
    rig->dialogs.answer(mrCancel);
    click(1);
    EXPECT_EQ(marks(), QStringLiteral("A & Co,B,C")) << "declined: nothing changes";
    EXPECT_EQ(stored(), QStringLiteral("<New>"));

    rig->dialogs.answer(mrOk);
    click(1);
    EXPECT_EQ(rig->dialogs.messages().constLast().request.text.trimmed(), QStringLiteral("将格式[B]设为本机默认格式?"));
    EXPECT_EQ(marks(), QStringLiteral("A & Co,*B,C"));
    EXPECT_EQ(stored(), QStringLiteral("B"));

    rig->dialogs.answer(mrOk);
    // Choosing another format replaces the stored default and moves the single check mark.
    click(0);
    EXPECT_EQ(marks(), QStringLiteral("*A & Co,B,C"));
    EXPECT_EQ(stored(), QStringLiteral("A & Co"));

    // Read back: a fresh menu marks the stored default.
    QMenu again;
    form.FillVoucherFormats(&again, true);
    EXPECT_TRUE(again.actions().at(0)->isChecked());

    rig->dialogs.answer(mrOk);
    // Clicking the format that is already the default asks whether to clear it, then removes the
    // entry so the lookup returns "<New>" again.
    click(0);
    EXPECT_EQ(rig->dialogs.messages().constLast().request.text.trimmed(), QStringLiteral("是否要取消本机默认格式?"));
    EXPECT_EQ(marks(), QStringLiteral("A & Co,B,C"));
    EXPECT_EQ(stored(), QStringLiteral("<New>"));
}

TEST_F(AttachPrintTest, WithoutFormatsTheMenuShowsOneDisabledItem)
{
    execSql(*m_storage, QStringLiteral("DELETE FROM WARRANT"));
    start();
    rig->show();
    QMenu menu;
    // With no format rows, the menu holds one placeholder item that is disabled and unchecked.
    rig->form->FillVoucherFormats(&menu, true);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("<无格式>"));
    EXPECT_FALSE(menu.actions().at(0)->isEnabled());
    EXPECT_FALSE(menu.actions().at(0)->isChecked());
}

// The attachment window in each display language, at its minimum size and
// at 1280x800: every command's caption fits its button.
TEST_F(AttachPrintTest, TheAttachmentWindowFitsInEveryLanguage)
{
    // Each code page gets a fresh rig, destroyed by rig.reset() before the next start. Every
    // button must be at least as wide as its size hint and lie inside the dialog, at both the
    // minimum size and 1280x800.
    for (const char *page : { "936", "950", "437" }) {
        FormRig::Start how;
        how.uiCodePage = QLatin1String(page);
        start(how);
        rig->show();
        rig->form->SetAttachmentsAllowed(true);
        QString title;
        rig->dialogs.handleDialog([&](QDialog &dialog) {
            title = dialog.windowTitle();
            for (const QSize size : { dialog.minimumSize(), QSize(1280, 800) }) {
                dialog.resize(size);
                dialog.show();
                QApplication::processEvents();
                for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
                    EXPECT_GE(button->width(), button->sizeHint().width())
                        << page << " " << button->objectName().toStdString() << " at " << size.width();
                    EXPECT_TRUE(dialog.rect().contains(button->geometry())) << page << " " << button->objectName().toStdString();
                }
                // Setting ANNEX_SHOTS saves a screenshot of each language and size for inspection.
                if (qEnvironmentVariableIsSet("ANNEX_SHOTS"))
                    dialog.grab().save(QStringLiteral("/tmp/annex-%1-%2.png").arg(QLatin1String(page)).arg(size.width()));
            }
            dialog.hide();
            return int(QDialog::Accepted);
        });
        rig->form->ShowAttachments();
        EXPECT_EQ(title,
            QString::fromUtf8(QByteArray(page) == "437" ? "Attachments" : QByteArray(page) == "950" ? "附件" : "附件"));
        rig.reset();
    }
}

// What the window hands the attachment component: the record's key text and
// the key field list, and nothing at all while it adds a record.
TEST_F(AttachPrintTest, TheComponentGetsTheKeyTextAndKeyFields)
{
    // A fake automation service is registered under the component's ProgId, so ShowAttachments
    // talks to it instead of the real window. Init returns an empty value and ShowModal returns 1.
    auto fake = std::make_shared<FakeService>();
    fake->onValue(QStringLiteral("Init"), Variant());
    fake->onValue(QStringLiteral("ShowModal"), 1);
    tessaro::RegisterOleFactory(QLatin1String(tessaro::annex::ProgId), [fake] { return tessaro::AutomationRef(fake); });
    // The unique_ptr is only a scope guard: its deleter unregisters the factory even when an
    // ASSERT returns early. It ignores the pointer, which the shared_ptr owns.
    const std::unique_ptr<void, void (*)(void *)> unregister(
        fake.get(), [](void *) { tessaro::UnregisterOleFactory(QLatin1String(tessaro::annex::ProgId)); });
    start();
    rig->show();
    TfrmSingle &form = *rig->form;
    form.SetAttachmentsAllowed(true);
    const QString number = key(*rig);
    const QString name = rig->main()->fieldByName(QStringLiteral("TA003")).text();

    form.dmBase()->SetKeyFields(QStringLiteral("TA001,TA003"));
    // Both the key text and the key field list join their parts with "||".
    EXPECT_EQ(form.AttachmentKeyText(), number + QStringLiteral("||") + name);
    form.ShowAttachments();
    // Exactly three calls are logged: Init first, with its six arguments in the first call record,
    // and ShowModal last.
    ASSERT_EQ(fake->log.size(), 3) << fake->log.join(u';').toStdString();
    const VariantList init = fake->calls.at(0).value(0).toList();
    ASSERT_EQ(init.size(), 6);
    EXPECT_EQ(init.at(0).toString(), QStringLiteral("OWJnez49"));
    EXPECT_EQ(init.at(1).toString(), QStringLiteral("KL"));
    EXPECT_EQ(init.at(2).toString(), QStringLiteral("CNDI02"));
    EXPECT_EQ(init.at(3).toString(), number + QStringLiteral("||") + name);
    EXPECT_EQ(init.at(4).toString(), QStringLiteral("TA001||TA003"));
    EXPECT_EQ(init.at(5).toString(), QStringLiteral("1"));
    EXPECT_TRUE(fake->log.at(2).startsWith(QStringLiteral("ShowModal")));

    form.dmBase()->SetKeyFields(QStringLiteral("TA001"));
    fake->clearLog();
    // Once a new record is being added, ShowAttachments makes no calls to the component at all.
    ASSERT_TRUE(form.BeginAdd(true));
    form.ShowAttachments();
    EXPECT_TRUE(fake->log.isEmpty()) << "a record being added has no attachments yet";
}
