#include "ui/MainMenuWindow.h"
#include "ui/MessageCentre.h"

#include "support/QtPrinters.h"

#include <QApplication>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

const char *const kMessage =
        "orvmsg:录入人才库基本信息$$<font size=\"2\"><p>&nbsp</p> <A href=\"orv://steward/OWJnez49/CNDI02/query/"
        "CNDTA.TA001 = 'C0001'\"><p>编号 : C0001</p></font></A>";

// What a module does: find the window by its class and deliver the text.
QWidget *mainMenuWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->objectName() == QLatin1String("Orv_Steward_MainMenu"))
            return window;
    return nullptr;
}

TEST(MessageCentre, ReceivesTheCopyDataMessageAndListsIt)
{
    MainMenuWindow menu;
    QWidget *target = mainMenuWindow();
    // The window found by object name must be this menu, so that the delivery below reaches it.
    ASSERT_EQ(target, &menu);
    QByteArray data = QByteArray(kMessage);
    data.append('\0'); // the terminating zero travels with the text
    ASSERT_TRUE(QMetaObject::invokeMethod(target, "copyData", Q_ARG(qint64, 4711), Q_ARG(int, 0),
                                          Q_ARG(QByteArray, data)));

    const MessageCentre *centre = menu.messageCentre();
    ASSERT_EQ(centre->messages().size(), 1);
    const MessageCentre::Message &message = centre->messages().first();
    EXPECT_EQ(message.title, QStringLiteral("录入人才库基本信息"));
    ASSERT_EQ(message.links.size(), 1);
    EXPECT_EQ(centre->list()->count(), 1);

    MessageCentre::Link link;
    ASSERT_TRUE(MessageCentre::parseLink(message.links.first(), &link));
    EXPECT_EQ(link.companyId, QStringLiteral("OWJnez49"));
    EXPECT_EQ(link.programCode, QStringLiteral("CNDI02"));
    EXPECT_EQ(link.condition, QStringLiteral("CNDTA.TA001 = 'C0001'"));
}

TEST(MessageCentre, EmptyOrLinklessMessages)
{
    MainMenuWindow menu;
    // A payload of only the terminating zero counts as empty and adds no message.
    menu.copyData(0, 0, QByteArray("\0", 1));
    EXPECT_TRUE(menu.messageCentre()->messages().isEmpty());
    menu.copyData(0, 0, QByteArray("plain text"));
    ASSERT_EQ(menu.messageCentre()->messages().size(), 1);
    EXPECT_TRUE(menu.messageCentre()->messages().first().links.isEmpty());
    MessageCentre::Link link;
    // With a single segment after the host, the link has no company id, program code and query to
    // split out, so parseLink returns false.
    EXPECT_FALSE(MessageCentre::parseLink(QUrl(QStringLiteral("orv://steward/CNDI02")), &link));
}

} // namespace
