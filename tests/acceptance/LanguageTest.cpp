// Every text the user reads, in each interface language, checked by machine:
// the check opens the windows and dialogs of the host and the module, reads
// every visible text back through the agent and lists each text that is in
// the wrong language or cut off, with its window and object name.
#include "Clerk.h"
#include "Installation.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <SimpleConverter.hpp>

#include <memory>

namespace {

// One interface language under test: the code page written into the client's settings, and the
// name that picks the check's rules. "ENG" gets only the Han rule, "CHT" the Latin-word and
// simplified rules, and any other name, such as "CHS", the Latin-word rule alone.
struct Language {
    const char *codePage;
    const char *name;
};

// Key names and product names may stand in any language.
const QSet<QString> &latinAllowed()
{
    // Built once, on the first call. The lookup is exact and case-sensitive, so "ctrl" would still
    // be reported. Only words of two or more letters are ever looked up, because single letters
    // never match the Latin pattern.
    static const QSet<QString> words { QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("Alt"),
        QStringLiteral("Enter"), QStringLiteral("Esc"), QStringLiteral("Tab"), QStringLiteral("Del"),
        QStringLiteral("Ins"), QStringLiteral("Home"), QStringLiteral("End"), QStringLiteral("PgUp"),
        QStringLiteral("PgDown"), QStringLiteral("PgDn"), QStringLiteral("Up"), QStringLiteral("Down"),
        QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Space"), QStringLiteral("Backspace"),
        QStringLiteral("Delete"), QStringLiteral("Insert"), QStringLiteral("PageUp"), QStringLiteral("PageDown"),
        QStringLiteral("HelmWorkCenter"), QStringLiteral("Tessaro"), QStringLiteral("Ravel"), QStringLiteral("Excel"),
        QStringLiteral("PDF"),
        // An encoding's name, as the import window offers it.
        QStringLiteral("UTF") };
    return words;
}

// Gathers faults across many check() calls without stopping at the first one. One EXPECT at the
// end of a test can then report every window and text that failed, one per line.
class LanguageCheck
{
public:
    // Each string in data is cut out of every text before it is judged. Demo ids, user names and
    // company names in either script then cannot count as wrong-language words.
    LanguageCheck(const QString &language, QStringList data)
        : m_language(language)
        , m_data(std::move(data))
    {
    }

    // path is the window's path for the agent; where is the step's readable label used in reports.
    // A window that does not exist is recorded as a fault and its texts are skipped, so the steps
    // after it still run.
    void check(Clerk &clerk, const QString &path, const QString &where)
    {
        if (!clerk.exists(path)) {
            m_offenders << QStringLiteral("%1: window %2 did not open").arg(where, path);
            return;
        }
        // Each entry is an object with the keys text, name, class, kind and clipped, which the
        // loop reads.
        const QJsonArray texts = clerk.language(path);
        for (const QJsonValue &v : texts) {
            const QJsonObject t = v.toObject();
            const QString fault = faultOf(t.value(QStringLiteral("text")).toString());
            // Only the first 400 characters of the text go into the label, so a long help page
            // does not swamp the report.
            const QString label
                = QStringLiteral("%1 %2/%3 (%4 %5): \"%6\"")
                      .arg(where, path, t.value(QStringLiteral("name")).toString(),
                          t.value(QStringLiteral("class")).toString(), t.value(QStringLiteral("kind")).toString(),
                          t.value(QStringLiteral("text")).toString().left(400));
            // One text can add two entries, one for its language and one for being clipped, and
            // each entry carries the same label.
            if (!fault.isEmpty())
                m_offenders << fault + QStringLiteral(" in ") + label;
            if (t.value(QStringLiteral("clipped")).toBool())
                m_offenders << QStringLiteral("clipped text in ") + label;
        }
    }

    const QStringList &offenders() const { return m_offenders; }

private:
    // What is wrong with a text, empty when nothing is.
    QString faultOf(QString text) const
    {
        // The strings are removed in list order, exactly and case-sensitively. For example, "KL
        // 的资料" becomes " 的资料", which has no Latin word left in it.
        for (const QString &value : m_data)
            text.remove(value);
        static const QRegularExpression han(QStringLiteral("\\p{Han}"));
        // This matches a run of two or more ASCII letters with no letter, digit, underscore or dot
        // before it and no letter, digit or underscore after it. "xlsx" in "a.xlsx" is skipped
        // because of the dot. "F2" is skipped because "F" is a single letter. "Fx2" is skipped
        // because "Fx" is followed by a digit.
        static const QRegularExpression latin(QStringLiteral("(?<![A-Za-z0-9_.])[A-Za-z]{2,}(?![A-Za-z0-9_])"));
        // In English, Latin words are expected, so only a Han character left after the data is
        // removed counts as a fault.
        if (m_language == QLatin1String("ENG"))
            return han.match(text).hasMatch() ? QStringLiteral("Chinese") : QString();
        // Only the first word not on the allowed list is reported for a text; later ones in the
        // same text are not.
        auto words = latin.globalMatch(text);
        while (words.hasNext()) {
            const QString word = words.next().captured();
            if (!latinAllowed().contains(word))
                return QStringLiteral("Latin word \"%1\"").arg(word);
        }
        // A text already in traditional characters comes back unchanged from the
        // simplified-to-traditional conversion. Any difference shows that a simplified character
        // is present, and the first 60 characters of the converted text are reported.
        if (m_language == QLatin1String("CHT")) {
            // The OpenCC converter is loaded once and shared by every later call.
            static const opencc::SimpleConverter toTraditional("s2t.json");
            const QString converted = QString::fromStdString(toTraditional.Convert(text.toStdString()));
            if (converted != text)
                return QStringLiteral("simplified (\"%1\")").arg(converted.left(60));
        }
        // An empty string means the text passed; check() tests it with isEmpty.
        return {};
    }

    QString m_language;
    QStringList m_data;
    QStringList m_offenders;
};

// Each test is run once for each Language listed at the bottom, with a fresh Installation member
// each time.
class LanguageTest : public ::testing::TestWithParam<Language>
{
protected:
    // Texts of the demo data the windows show: ids and names.
    QStringList dataTexts()
    {
        // Both scripts of each Chinese name are listed, so the check for one script does not flag
        // demo data kept in the other.
        QStringList data { QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("kl-demo"),
            QStringLiteral("HR01"), QStringLiteral("hr-demo"), QStringLiteral("HR02"), QStringLiteral("hr2-demo"),
            QStringLiteral("CNDI02"), QStringLiteral("127.0.0.1"),
            // The audit columns' names, which the condition builder shows beside their captions.
            QStringLiteral("COMPANY"), QStringLiteral("CREATOR"), QStringLiteral("USR_GROUP"),
            QStringLiteral("CREATE_DATE"), QStringLiteral("MODIFIER"), QStringLiteral("MODI_DATE"),
            QStringLiteral("FLAG"),
            // The folder of the installation, in the names of the files it writes.
            installation.clientPath(),
            // The demo users' names as the system database keeps them.
            QStringLiteral("系统管理员"), QStringLiteral("系統管理員"), QStringLiteral("人事专员"),
            QStringLiteral("人事專員"), QStringLiteral("招聘助理") };
        // Every column of every row that the query returns is added as data to remove.
        for (const QStringList &row : installation.rows(QStringLiteral("SELECT MV002 FROM CNDMV")))
            data << row;
        // The company's name as the server keeps it, in the characters of the screen.
        data << QStringLiteral("欧维杰示范公司") << QStringLiteral("歐維傑示範公司") << QStringLiteral("Kim Lee");
        return data;
    }

    // The installation in the parameter's interface language, and the check
    // that knows its data.
    LanguageCheck checkInLanguage()
    {
        const Language &language = GetParam();
        // Both tests call this before they construct their Clerk, so the code page is set before
        // the clerk starts.
        installation.setClientSetting(
            QStringLiteral("CodePage"), QStringLiteral("UICodePage"), QString::fromLatin1(language.codePage));
        return LanguageCheck(QString::fromLatin1(language.name), dataTexts());
    }

    Installation installation;
};

} // namespace

TEST_P(LanguageTest, EveryWindowSpeaksTheInterfaceLanguageAndShowsItsTextsWhole)
{
    LanguageCheck check = checkInLanguage();
    Clerk clerk(installation);

    // The login dialog is checked before anything is typed into it.
    clerk.waitFor(QStringLiteral("dlgLogin"));
    check.check(clerk, QStringLiteral("dlgLogin"), QStringLiteral("login"));
    // A wrong password is used so that the refusal message appears and can be checked.
    clerk.logIn(QStringLiteral("KL"), QStringLiteral("wrong"));
    clerk.message();
    check.check(clerk, QStringLiteral("@modal"), QStringLiteral("refused login"));
    clerk.key(QStringLiteral("@modal"), QStringLiteral("Return"));
    // This opens the candidate program after the failed attempt; the main window is then checked
    // as it stands.
    clerk.openCandidates();
    check.check(clerk, QStringLiteral("Orv_Steward_MainMenu"), QStringLiteral("main window"));

    const QString window = QStringLiteral("frmCndI02");
    // The first record's number being filled in means the record has loaded, so its pages show
    // real data.
    clerk.waitUntil([&] { return !clerk.text(window + QStringLiteral("/edTA001")).isEmpty(); });
    const QJsonArray pages = clerk.find(window + QStringLiteral("/pgHead")).value(QStringLiteral("items")).toArray();
    // Only the texts that are visible are read, so each page of pgHead is brought to the front in
    // turn. settle() gives the page time to lay out before it is read.
    for (int page = 0; page < pages.size(); ++page) {
        clerk.page(window + QStringLiteral("/pgHead"), page);
        clerk.settle();
        check.check(clerk, window, QStringLiteral("candidate page %1").arg(page));
    }
    clerk.page(window + QStringLiteral("/pgHead"), 0);

    // The condition builder.
    clerk.key(window, QStringLiteral("F6"));
    clerk.waitFor(QStringLiteral("QBEForm"));
    // The condition builder is checked on two pages, a count fixed here.
    for (int page = 0; page < 2; ++page) {
        clerk.page(QStringLiteral("QBEForm/PageControl1"), page);
        clerk.settle();
        check.check(clerk, QStringLiteral("QBEForm"), QStringLiteral("condition builder page %1").arg(page));
    }
    clerk.key(QStringLiteral("QBEForm"), QStringLiteral("Escape"));
    // Waiting until it has closed makes sure the next key goes to the candidate window and not to
    // the closing builder.
    clerk.waitGone(QStringLiteral("QBEForm"));

    // Help.
    clerk.key(window, QStringLiteral("F1"));
    clerk.waitFor(QStringLiteral("frmHelp"));
    check.check(clerk, QStringLiteral("frmHelp"), QStringLiteral("help"));
    clerk.close(QStringLiteral("frmHelp"));

    // The lookups of a record being changed: the source window and the calendar.
    clerk.key(window, QStringLiteral("F7"));
    // F7 starts editing the record, and page 1 holds edTA011, whose F2 opens the lookup window.
    clerk.page(window + QStringLiteral("/pgHead"), 1);
    clerk.focus(window + QStringLiteral("/edTA011"));
    clerk.key(window + QStringLiteral("/edTA011"), QStringLiteral("F2"));
    clerk.waitFor(QStringLiteral("dlgF2GetData"));
    check.check(clerk, QStringLiteral("dlgF2GetData"), QStringLiteral("lookup"));
    clerk.key(QStringLiteral("dlgF2GetData"), QStringLiteral("Escape"));
    clerk.waitGone(QStringLiteral("dlgF2GetData"));
    clerk.page(window + QStringLiteral("/pgHead"), 2);
    clerk.focus(window + QStringLiteral("/edTA007"));
    clerk.key(window + QStringLiteral("/edTA007"), QStringLiteral("F2"));
    // The calendar is found as whatever modal window appears, since no name is waited for here.
    clerk.waitUntil([&] { return clerk.find(QStringLiteral("@modal")).value(QStringLiteral("found")).toBool(); });
    check.check(clerk, QStringLiteral("@modal"), QStringLiteral("calendar"));
    clerk.key(QStringLiteral("@modal"), QStringLiteral("Escape"));
    // The pause lets the calendar close before Escape is sent to leave editing.
    clerk.settle(300);
    clerk.key(window, QStringLiteral("Escape"));
    // Leaving an edit may or may not ask about discarding changes. The question is checked and
    // accepted only when a message box is the modal window.
    if (clerk.find(QStringLiteral("@modal")).value(QStringLiteral("class")).toString()
        == QLatin1String("QMessageBox")) {
        check.check(clerk, QStringLiteral("@modal"), QStringLiteral("discard changes"));
        clerk.key(QStringLiteral("@modal"), QStringLiteral("Return"));
    }

    // The export's question.
    clerk.key(window, QStringLiteral("Ctrl+F1"));
    // The export can take a long time, so the wait for its question is up to 60 s instead of the
    // default.
    clerk.message(60000);
    check.check(clerk, QStringLiteral("@modal"), QStringLiteral("export"));
    clerk.key(QStringLiteral("@modal"), QStringLiteral("Escape"));

    // Every fault gathered over the whole walk is printed on failure, one per line.
    EXPECT_TRUE(check.offenders().isEmpty()) << check.offenders().join(QLatin1Char('\n')).toStdString();
}

TEST_P(LanguageTest, EveryToolOfTheCandidateWindowSpeaksTheInterfaceLanguage)
{
    LanguageCheck check = checkInLanguage();
    Clerk clerk(installation);
    clerk.openCandidates();
    const QString window = QStringLiteral("frmCndI02");
    clerk.waitUntil([&] { return !clerk.text(window + QStringLiteral("/edTA001")).isEmpty(); });

    // Each tool: the command that opens it, the window it opens.
    const struct {
        // The object name of the menu item, clicked as a child of the candidate window.
        const char *command;
        const char *opens;
    } tools[] = {
        { "miCacl", "dlgCalculator" },
        { "miOptions", "frmOptions" },
        { "miPreview", "dlgPrintPreview" },
        { "miPrint", "dlgPrint" },
        { "miImport", "frmImport" },
    };
    // Each tool is closed and confirmed gone before the next one is clicked, so two tools are
    // never open at the same time.
    for (const auto &tool : tools) {
        const QString opens = QString::fromLatin1(tool.opens);
        clerk.click(window + QLatin1Char('/') + QString::fromLatin1(tool.command));
        clerk.waitFor(opens);
        check.check(clerk, opens, QString::fromLatin1(tool.command));
        clerk.key(opens, QStringLiteral("Escape"));
        clerk.waitGone(opens);
    }

    // The attachments of the current candidate, from a window wide enough for the whole tool bar.
    clerk.resize(window, 1600, 800);
    // This lets the tool bar lay out again at the new size before btnAttach is clicked.
    clerk.settle();
    clerk.click(window + QStringLiteral("/btnAttach"));
    clerk.waitFor(QStringLiteral("TfrmAnnex"));
    check.check(clerk, QStringLiteral("TfrmAnnex"), QStringLiteral("attachments"));
    clerk.key(QStringLiteral("TfrmAnnex"), QStringLiteral("Escape"));
    clerk.waitGone(QStringLiteral("TfrmAnnex"));

    // Saving a new record without its required fields, then leaving it.
    clerk.key(window, QStringLiteral("F5"));
    clerk.settle();
    // F5 starts a blank record, and F12 saves it at once, so the required-field refusal appears.
    clerk.key(window, QStringLiteral("F12"));
    clerk.message();
    check.check(clerk, QStringLiteral("@modal"), QStringLiteral("save refused"));
    clerk.key(QStringLiteral("@modal"), QStringLiteral("Return"));
    clerk.settle();
    // Escape leaves the new record. The discard question is handled only if it appears as a
    // message box.
    clerk.key(window, QStringLiteral("Escape"));
    if (clerk.find(QStringLiteral("@modal")).value(QStringLiteral("class")).toString()
        == QLatin1String("QMessageBox")) {
        check.check(clerk, QStringLiteral("@modal"), QStringLiteral("discard new record"));
        clerk.key(QStringLiteral("@modal"), QStringLiteral("Return"));
    }
    clerk.settle(300);

    // Finding a row, from the grid of the browse page.
    const QJsonArray pages = clerk.find(window + QStringLiteral("/pgHead")).value(QStringLiteral("items")).toArray();
    // The last page of pgHead is the browse page with the gdHead grid. The size is cast because
    // QJsonArray::size does not return an int.
    clerk.page(window + QStringLiteral("/pgHead"), int(pages.size()) - 1);
    clerk.focus(window + QStringLiteral("/gdHead"));
    clerk.key(window + QStringLiteral("/gdHead"), QStringLiteral("Ctrl+F"));
    clerk.waitFor(QStringLiteral("frmSearchDlg"));
    check.check(clerk, QStringLiteral("frmSearchDlg"), QStringLiteral("find"));
    clerk.key(QStringLiteral("frmSearchDlg"), QStringLiteral("Escape"));

    EXPECT_TRUE(check.offenders().isEmpty()) << check.offenders().join(QLatin1Char('\n')).toStdString();
}

// The third argument names each instance after its language, so a failure reads, for example,
// ".../CHT".
INSTANTIATE_TEST_SUITE_P(Interface, LanguageTest,
    ::testing::Values(Language { "936", "CHS" }, Language { "950", "CHT" }, Language { "437", "ENG" }),
    [](const auto &info) { return std::string(info.param.name); });
