/*
 * A widget that lists the messages programs send, with the received messages above and an HTML
 * viewer below, each under a caption, in a vertical splitter. addMessage() parses raw text into a
 * Message, appends it to m_messages and a list row at the same index, and selects that row.
 * currentRowChanged then drives showMessage(), which shows that message's HTML. The viewer does
 * not follow links; clicks are re-emitted as linkActivated. parseLink() splits such a link into
 * company, program and condition.
 */
#include "ui/MessageCentre.h"

#include "ui/HostTexts.h"

#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QWidget *captioned(QLabel *caption, QWidget *pane)
{
    // Created without a parent; the splitter takes ownership when the box is added.
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption);
    layout->addWidget(pane);
    return box;
}

} // namespace

MessageCentre::MessageCentre(QWidget *parent)
    : QWidget(parent)
    , m_list(new QListWidget(this))
    , m_viewer(new QTextBrowser(this))
    , m_listCaption(new QLabel(this))
{
    setObjectName(QStringLiteral("MessageCentre"));
    m_list->setObjectName(QStringLiteral("lstMessages"));
    m_viewer->setObjectName(QStringLiteral("tbMessage"));
    // Keeps the viewer from following a link itself; anchorClicked still fires and is passed on as
    // linkActivated.
    m_viewer->setOpenLinks(false);
    m_listCaption->setObjectName(QStringLiteral("lblMessages"));
    m_listCaption->setText(HostTexts::text("Messages (%1)").arg(0));
    auto *viewerCaption = new QLabel(HostTexts::text("Message text"), this);
    viewerCaption->setObjectName(QStringLiteral("lblMessageText"));
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(captioned(m_listCaption, m_list));
    splitter->addWidget(captioned(viewerCaption, m_viewer));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    connect(m_list, &QListWidget::currentRowChanged, this, &MessageCentre::showMessage);
    connect(m_viewer, &QTextBrowser::anchorClicked, this, &MessageCentre::linkActivated);
}

MessageCentre::Message MessageCentre::parse(const QString &text)
{
    Message message;
    message.received = QDateTime::currentDateTime();
    // Split at the first "$$": e.g. "crm:Orders$$<p>x</p>" gives title "Orders" and HTML
    // "<p>x</p>". Without "$$" the whole text is HTML and the title is empty.
    const qsizetype split = text.indexOf(QStringLiteral("$$"));
    QString head = split >= 0 ? text.left(split) : QString();
    message.html = split >= 0 ? text.mid(split + 2) : text;
    // The head is "<scheme tag>:<program name>".
    const qsizetype colon = head.indexOf(QLatin1Char(':'));
    // The title is what follows the first colon; a head without a colon is used whole.
    message.title = (colon >= 0 ? head.mid(colon + 1) : head).trimmed();
    // Static so the pattern is built once; only double-quoted href values are collected, in any
    // letter case.
    static const QRegularExpression href(
        QStringLiteral("href\\s*=\\s*\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    for (auto it = href.globalMatch(message.html); it.hasNext();)
        message.links << QUrl(it.next().captured(1));
    return message;
}

bool MessageCentre::parseLink(const QUrl &url, Link *link)
{
    const QString path = url.path(QUrl::FullyDecoded);
    // The text before the first "/query/" ends with company and program, e.g.
    // "/base/01/ord/query/id=5" gives company "01", program "ORD", condition "id=5".
    const qsizetype query = path.indexOf(QStringLiteral("/query/"));
    if (query < 0)
        return false;
    const QStringList head = path.left(query).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (head.size() < 2)
        return false;
    link->companyId = head.at(head.size() - 2);
    link->programCode = head.last().toUpper();
    // 7 is the length of "/query/", so the condition starts right after it.
    link->condition = path.mid(query + 7);
    return !link->programCode.isEmpty();
}

void MessageCentre::addMessage(const QString &text)
{
    const Message message = parse(text);
    m_messages << message;
    // A message without a title is listed as "Message", after its arrival time as HH:mm.
    const QString title = message.title.isEmpty() ? HostTexts::text("Message") : message.title;
    m_list->addItem(QStringLiteral("%1  %2").arg(message.received.toString(QStringLiteral("HH:mm")), title));
    m_listCaption->setText(HostTexts::text("Messages (%1)").arg(m_list->count()));
    // Selecting the new row shows it in the viewer through currentRowChanged.
    m_list->setCurrentRow(m_list->count() - 1);
}

void MessageCentre::showMessage(int row)
{
    // Row -1 (no current row) or a row past the messages clears the viewer.
    if (row < 0 || row >= m_messages.size()) {
        m_viewer->clear();
        return;
    }
    m_viewer->setHtml(m_messages.at(row).html);
}
