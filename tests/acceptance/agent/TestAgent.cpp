// The acceptance tests' hands and eyes inside the real host: a local socket
// that takes one JSON request a line and answers one JSON line. Actions are
// answered first and carried out afterwards from the event loop, so that an
// action that opens a modal dialog does not hold up the next request: the
// dialog's own loop serves it.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QDeadlineTimer>
#include <QTimer>
#include <QToolTip>
#include <QToolButton>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

// Strips mnemonic markers the way a user reads them: the pattern drops each & followed by anything
// but &, then leftover pairs collapse. Example: "&Save && Exit" loses the & before S and the
// second & of the pair (it is followed by a space), giving "Save & Exit". "A&&" keeps both by the
// pattern, since the last & has nothing after it, and the replace then gives "A&".
QString plainText(QString text)
{
    // Mnemonics are the widget's business, not the text the user reads.
    text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return text;
}

// findChildren searches all descendants, not only direct children. So a name in a path may skip
// any number of levels.
QObject *childNamed(QObject *parent, const QString &name)
{
    // A visible widget wins over a hidden one of the same name.
    const QList<QObject *> all = parent->findChildren<QObject *>(name);
    // Only a visible widget is taken here. Actions and other non-widget objects are never picked
    // in this loop.
    for (QObject *o : all) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w->isVisible())
            return o;
    }
    // With no visible widget among the matches, the first match is returned, whatever it is: a
    // hidden widget, an action or another object.
    return all.isEmpty() ? nullptr : all.first();
}

// Resolves the first segment of a path. The four "@" names give application-wide pointers, and any
// of them may be null. Other names match objectName exactly.
QWidget *topLevelNamed(const QString &name)
{
    if (name == QLatin1String("@modal"))
        return QApplication::activeModalWidget();
    if (name == QLatin1String("@popup"))
        return QApplication::activePopupWidget();
    if (name == QLatin1String("@active"))
        return QApplication::activeWindow();
    if (name == QLatin1String("@focus"))
        return QApplication::focusWidget();
    QWidget *hidden = nullptr;
    const QList<QWidget *> tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        // The visible match returns at once. Among hidden matches the last one seen is kept, since
        // each overwrites the previous one.
        if (w->objectName() != name)
            continue;
        if (w->isVisible())
            return w;
        hidden = w;
    }
    if (hidden)
        return hidden;
    // A window that lives inside another (a program window parented to the host).
    for (QWidget *w : tops) {
        // Top-level widgets are tried in the order Qt lists them, and the first whose subtree
        // holds the name wins.
        if (QObject *o = childNamed(w, name); o && o->isWidgetType())
            return static_cast<QWidget *>(o);
    }
    return nullptr;
}

// A path such as "@modal/buttons/ok" starts at a window and then descends one segment at a time.
// Each segment is looked up below the previous match, at any depth.
QObject *resolve(const QString &path)
{
    // SkipEmptyParts makes leading, trailing and doubled slashes harmless: "/@modal//ok" gives the
    // two parts "@modal" and "ok".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    QObject *current = topLevelNamed(parts.first());
    // The loop stops at the first segment that finds nothing, and the null result then goes back
    // to the caller.
    for (int i = 1; current && i < parts.size(); ++i)
        current = childNamed(current, parts.at(i));
    return current;
}

// The order of the casts matters. A QMessageBox is also a QWidget, and check boxes, radio buttons
// and tool buttons are all QAbstractButton, so the specific cases must come before the generic
// window-title fallback.
QString textOf(QObject *o)
{
    if (auto *a = qobject_cast<QAction *>(o))
        return plainText(a->text());
    if (auto *w = qobject_cast<QMessageBox *>(o))
        return w->text();
    if (auto *w = qobject_cast<QLineEdit *>(o))
        return w->displayText(); // what the user reads, mask literals included
    if (auto *w = qobject_cast<QComboBox *>(o))
        return w->currentText();
    if (auto *w = qobject_cast<QAbstractButton *>(o))
        return plainText(w->text());
    // Label text is returned as set, without mnemonic stripping, unlike buttons and group titles.
    if (auto *w = qobject_cast<QLabel *>(o))
        return w->text();
    if (auto *w = qobject_cast<QPlainTextEdit *>(o))
        return w->toPlainText();
    if (auto *w = qobject_cast<QTextEdit *>(o))
        return w->toPlainText();
    if (auto *w = qobject_cast<QGroupBox *>(o))
        return plainText(w->title());
    if (auto *w = qobject_cast<QStatusBar *>(o))
        return w->currentMessage();
    if (auto *w = qobject_cast<QWidget *>(o))
        return w->windowTitle();
    // Non-widget objects other than actions have no text and give an empty string.
    return {};
}

// Every object gets name, class and text. Actions add their own state and stop there. Non-widget
// objects stop after the three common keys, and widgets add their state plus extras for their
// type.
QJsonObject describe(QObject *o)
{
    QJsonObject d;
    d[QStringLiteral("name")] = o->objectName();
    d[QStringLiteral("class")] = QString::fromLatin1(o->metaObject()->className());
    d[QStringLiteral("text")] = textOf(o);
    if (auto *a = qobject_cast<QAction *>(o)) {
        d[QStringLiteral("enabled")] = a->isEnabled();
        d[QStringLiteral("visible")] = a->isVisible();
        d[QStringLiteral("checked")] = a->isChecked();
        // PortableText gives the same spelling on every platform, e.g. "Ctrl+S", so tests can
        // compare it literally.
        d[QStringLiteral("shortcut")] = a->shortcut().toString(QKeySequence::PortableText);
        return d;
    }
    auto *w = qobject_cast<QWidget *>(o);
    if (!w)
        return d;
    d[QStringLiteral("visible")] = w->isVisible();
    d[QStringLiteral("enabled")] = w->isEnabled();
    d[QStringLiteral("title")] = w->windowTitle();
    d[QStringLiteral("focus")] = w->hasFocus();
    d[QStringLiteral("tooltip")] = w->toolTip();
    d[QStringLiteral("width")] = w->width();
    d[QStringLiteral("height")] = w->height();
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        d[QStringLiteral("readOnly")] = e->isReadOnly();
        d[QStringLiteral("inputMask")] = e->inputMask();
        // The colour is given as "#rrggbb": the Active group's Base colour, which an edit paints
        // behind its text.
        d[QStringLiteral("base")] = e->palette().color(QPalette::Active, QPalette::Base).name();
    }
    // The "index" and "items" keys are shared with tab widgets. A widget is never both a combo box
    // and a tab widget, so the keys do not collide.
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        d[QStringLiteral("index")] = c->currentIndex();
        QJsonArray items;
        for (int i = 0; i < c->count(); ++i)
            items.append(c->itemText(i));
        d[QStringLiteral("items")] = items;
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        d[QStringLiteral("checked")] = b->isChecked();
    if (auto *t = qobject_cast<QTabWidget *>(w)) {
        d[QStringLiteral("index")] = t->currentIndex();
        // The name is empty when the tab widget has no pages.
        d[QStringLiteral("current")] = t->currentWidget() ? t->currentWidget()->objectName() : QString();
        QJsonArray tabs;
        for (int i = 0; i < t->count(); ++i)
            tabs.append(plainText(t->tabText(i)));
        d[QStringLiteral("items")] = tabs;
    }
    if (auto *m = qobject_cast<QMessageBox *>(w)) {
        QJsonArray buttons;
        for (QAbstractButton *b : m->buttons())
            buttons.append(plainText(b->text()));
        d[QStringLiteral("buttons")] = buttons;
        d[QStringLiteral("informative")] = m->informativeText();
    }
    return d;
}

// Describes an item view plus its model's header and top-level cells. For a QTableView, hidden
// columns are left out of headers, cells and the column number. Any other view reports every
// column.
QJsonObject gridOf(QAbstractItemView *view, int maxRows)
{
    QJsonObject d = describe(view);
    QAbstractItemModel *model = view->model();
    if (!model)
        return d;
    auto *table = qobject_cast<QTableView *>(view);
    QJsonArray headers;
    QList<int> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (table && table->isColumnHidden(c))
            continue;
        columns << c;
        headers.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    d[QStringLiteral("headers")] = headers;
    // "rows" is the model's full row count, while the cells stop at maxRows. With 120 rows and max
    // 50, "rows" is 120 and 50 cell rows are sent.
    d[QStringLiteral("rows")] = model->rowCount();
    QJsonArray cells;
    // Only rows under the root are read (index has no parent), so a tree's children are not
    // included.
    for (int r = 0; r < model->rowCount() && r < maxRows; ++r) {
        QJsonArray row;
        for (int c : std::as_const(columns))
            row.append(model->index(r, c).data(Qt::DisplayRole).toString());
        cells.append(row);
    }
    d[QStringLiteral("cells")] = cells;
    const QModelIndex current = view->currentIndex();
    // An invalid current index reports row -1.
    d[QStringLiteral("row")] = current.row();
    // The column is the position among shown columns. With columns 0 and 2 shown, a current column
    // of 2 is reported as 1. A hidden current column gives -1 from indexOf.
    d[QStringLiteral("column")] = current.isValid() ? int(columns.indexOf(current.column())) : -1;
    return d;
}

// Every visible text of a window, with its widget: for checks of language
// and clipping.
void collectTexts(QWidget *w, QJsonArray &out)
{
    // A hidden widget prunes its whole subtree. isVisible is false whenever any ancestor is
    // hidden.
    if (!w->isVisible())
        return;
    const QString text = textOf(w);
    // Line edits and plain text edits are skipped because their text is user data. QTextEdit is
    // not skipped.
    if (!text.isEmpty() && !qobject_cast<QLineEdit *>(w) && !qobject_cast<QPlainTextEdit *>(w)) {
        QJsonObject d;
        d[QStringLiteral("name")] = w->objectName();
        d[QStringLiteral("class")] = QString::fromLatin1(w->metaObject()->className());
        d[QStringLiteral("text")] = text;
        // Only buttons can be marked clipped, with one pixel of slack. A hint width of 81 on an
        // 80-pixel button is not clipped, but 82 is.
        d[QStringLiteral("clipped")] = w->sizeHint().width() > w->width() + 1 && qobject_cast<QAbstractButton *>(w);
        out.append(d);
    }
    for (QObject *child : w->children()) {
        // Child widgets that are windows themselves, such as dialogs parented here, are not
        // walked. Only this window's own content is collected.
        if (auto *cw = qobject_cast<QWidget *>(child); cw && !cw->isWindow())
            collectTexts(cw, out);
    }
}

// The window comes to the front and is active before the next key, as on a
// desktop (the offscreen platform activates no window after a dialog, and
// activates later than at once).
void bringToFront(QWidget *w)
{
    // Works on the top-level window that contains the widget, so any widget inside it may be
    // passed.
    QWidget *window = w->window();
    window->activateWindow();
    // Forces activation only when activateWindow has not taken effect by the time it returns.
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
}

void pressKey(QWidget *target, const QString &keys)
{
    // A sequence holds up to four combinations. "Ctrl+K, Ctrl+C" gives two key clicks, sent in
    // order to the same target.
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    }
}

// Keys go where the keyboard sends them: to the widget that has the focus
// when each key is pressed (an item view's editor after the first key).
QWidget *keyboardTarget(QWidget *fallback)
{
    // Evaluated at the moment of each key, so the focus may have moved since the last key was
    // pressed.
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus : fallback;
}

// The target is looked up again for every key or commit. A key that opens an editor, for instance
// in an item view, sends the following keys into that editor.
void typeText(QWidget *start, const QString &text)
{
    // ASCII as key strokes; other characters as an input method commits them.
    QPointer<QWidget> fallback = start;
    // Collects a run of consecutive non-ASCII or non-printable characters, so they are sent as one
    // commit.
    QString pending;
    auto commit = [&] {
        if (pending.isEmpty())
            return;
        QInputMethodEvent event;
        event.setCommitString(pending);
        QApplication::sendEvent(keyboardTarget(fallback), &event);
        pending.clear();
    };
    for (QChar c : text) {
        // Space counts as printable. A tab or newline fails isPrint and goes through the
        // input-method commit rather than as a key. Example: "Zürich" gives the key Z, a commit of
        // "ü", then the keys r, i, c, h.
        if (c.unicode() < 128 && c.isPrint()) {
            commit();
            QTest::keyClicks(keyboardTarget(fallback), QString(c));
        } else {
            pending += c;
        }
    }
    // Sends any trailing run that no later ASCII character has flushed.
    commit();
}

// Owns the local server and answers requests. It has no parent, and its creator discards the
// pointer, so it lives until the process ends.
class Agent : public QObject
{
public:
    explicit Agent(const QString &name)
    {
        // Clears a socket name left behind by an earlier process. Otherwise listen can fail
        // because the name is still in use.
        QLocalServer::removeServer(name);
        // On failure the object stays constructed but inert: no connection handler is installed.
        if (!m_server.listen(name)) {
            std::fprintf(stderr, "test agent: cannot listen on %s\n", qPrintable(name));
            return;
        }
        // Drains every pending connection each time the signal fires. Each socket gets its own
        // readyRead handler, so several clients can be served at once.
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
                // The socket is deleted from the event loop after it disconnects. Tying the
                // handler to the socket's own lifetime means nothing refers to it afterwards.
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // Handles only complete lines. A partial line stays buffered until a later readyRead completes
    // it. Each request gets exactly one answer line, in request order.
    void serve(QLocalSocket *socket)
    {
        while (socket->canReadLine()) {
            // Malformed JSON, or a value that is not an object, gives an empty object. handle then
            // fails with "unknown request" and an empty op.
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            QJsonObject answer;
            // Only QString throws are turned into an error answer. Every helper below signals
            // failure that way.
            try {
                answer = handle(request);
            } catch (const QString &error) {
                answer[QStringLiteral("error")] = error;
            }
            // Compact output contains no newlines, so the added newline always ends exactly one
            // answer.
            socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
            socket->flush();
        }
    }

    // Turns the "path" field into an object or throws "not found: " with the path. A missing path
    // gives an empty string and fails the same way.
    static QObject *need(const QJsonObject &request)
    {
        const QString path = request.value(QStringLiteral("path")).toString();
        QObject *o = resolve(path);
        if (!o)
            throw QStringLiteral("not found: ") + path;
        return o;
    }

    static QWidget *needWidget(const QJsonObject &request)
    {
        QObject *o = need(request);
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            throw QStringLiteral("not a widget: ") + request.value(QStringLiteral("path")).toString();
        return w;
    }

    // A zero-delay single shot runs once control is back in any event loop, including a modal
    // dialog's nested loop. It is dropped if the context is destroyed first. This is what lets the
    // answer go out before the action happens.
    static void later(QObject *context, std::function<void()> action)
    {
        QTimer::singleShot(0, context, std::move(action));
    }

    // isVisible and isEnabled both take ancestors into account. A widget inside a hidden or
    // disabled parent is rejected too.
    static void ensureUsable(QWidget *w, const QString &path)
    {
        if (!w->isVisible())
            throw QStringLiteral("not visible: ") + path;
        if (!w->isEnabled())
            throw QStringLiteral("disabled: ") + path;
    }

    // Queries run immediately and return data. Actions are checked now, so a bad request fails in
    // its own answer, but their effect is deferred with later(). A deferred action that goes wrong
    // afterwards is not reported, since its "ok" was already sent.
    QJsonObject handle(const QJsonObject &request)
    {
        const QString op = request.value(QStringLiteral("op")).toString();
        const QString path = request.value(QStringLiteral("path")).toString();
        QJsonObject ok { { QStringLiteral("ok"), true } };
        if (op == QLatin1String("find")) {
            QObject *o = resolve(path);
            // Unlike need(), an absent object is a normal answer here, not an error.
            if (!o)
                return { { QStringLiteral("found"), false } };
            QJsonObject d = describe(o);
            d[QStringLiteral("found")] = true;
            return d;
        }
        if (op == QLatin1String("windows")) {
            QJsonArray list;
            // Only visible top-level windows are listed. An active modal dialog is also given on
            // its own under "modal".
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible())
                    list.append(describe(w));
            }
            QJsonObject d { { QStringLiteral("windows"), list } };
            if (QWidget *m = QApplication::activeModalWidget())
                d[QStringLiteral("modal")] = describe(m);
            return d;
        }
        if (op == QLatin1String("grid")) {
            auto *view = qobject_cast<QAbstractItemView *>(need(request));
            if (!view)
                throw QStringLiteral("not a grid: ") + path;
            // A missing or non-numeric "max" falls back to 50, because QJsonValue::toInt returns
            // the default for any non-number.
            return gridOf(view, request.value(QStringLiteral("max")).toInt(50));
        }
        if (op == QLatin1String("tree")) {
            // Every named widget and action below a window, for finding names.
            QJsonArray out;
            // The search is recursive and also reaches widgets inside child windows such as
            // dialogs. Unnamed objects, objects that are neither widgets nor actions, and hidden
            // widgets are skipped. Actions are listed whether visible or not.
            for (QObject *o : need(request)->findChildren<QObject *>()) {
                auto *w = qobject_cast<QWidget *>(o);
                if (o->objectName().isEmpty() || (!w && !qobject_cast<QAction *>(o)) || (w && !w->isVisible()))
                    continue;
                QJsonObject d;
                d[QStringLiteral("name")] = o->objectName();
                d[QStringLiteral("class")] = QString::fromLatin1(o->metaObject()->className());
                d[QStringLiteral("text")] = textOf(o);
                out.append(d);
            }
            return { { QStringLiteral("tree"), out } };
        }
        if (op == QLatin1String("texts")) {
            QJsonArray out;
            collectTexts(needWidget(request), out);
            return { { QStringLiteral("texts"), out } };
        }
        if (op == QLatin1String("key")) {
            // With an empty path the focus widget is captured now, not when the key is pressed.
            // The QPointer turns null if the widget is deleted before the deferred call runs.
            QPointer<QWidget> w = path.isEmpty() ? QApplication::focusWidget() : needWidget(request);
            if (!w)
                throw QStringLiteral("no focus widget");
            const QString keys = request.value(QStringLiteral("keys")).toString();
            const bool here = path.isEmpty();
            later(w, [w, keys, here] {
                if (!w)
                    return;
                // The user presses keys in the window in front of them (the
                // offscreen platform activates no window after a dialog).
                // The keyboard delivers to the focus widget of that window.
                QWidget *target = w;
                // With an explicit path, the key goes to the focus widget of that widget's window
                // when it is the widget or lies inside it, otherwise to the widget itself. Naming
                // a dialog whose line edit has focus sends the key to the edit.
                if (!here) {
                    bringToFront(w);
                    QWidget *focus = w->window()->focusWidget();
                    if (focus && (focus == w || w->isAncestorOf(focus)))
                        target = focus;
                }
                pressKey(target, keys);
            });
            return ok;
        }
        if (op == QLatin1String("type")) {
            // An empty path types where the focus is.
            const bool here = path.isEmpty();
            // The guarded pointer lets the deferred call detect a widget deleted in the meantime.
            QPointer<QWidget> w = here ? QApplication::focusWidget() : needWidget(request);
            if (!w)
                throw QStringLiteral("no focus widget");
            // With an empty path the error text names no path, e.g. just "not visible: ".
            ensureUsable(w, path);
            const QString text = request.value(QStringLiteral("text")).toString();
            // A missing "replace" counts as true, because toBool returns the default for any
            // non-boolean value.
            const bool replace = request.value(QStringLiteral("replace")).toBool(true);
            later(w, [w, text, replace, here] {
                if (!w)
                    return;
                if (!here) {
                    bringToFront(w);
                    // Focus must move first so that the following Ctrl+A selects inside this
                    // widget and not where the focus was before.
                    w->setFocus(Qt::MouseFocusReason);
                }
                // Ctrl+A selects everything so the typed text replaces it. With nothing to type,
                // Del removes the selection instead.
                if (replace) {
                    pressKey(keyboardTarget(w), QStringLiteral("Ctrl+A"));
                    if (text.isEmpty())
                        pressKey(keyboardTarget(w), QStringLiteral("Del"));
                }
                // The widget is only the fallback. Each character goes to whatever has the focus
                // when it is sent.
                typeText(w, text);
            });
            return ok;
        }
        if (op == QLatin1String("focus")) {
            QPointer<QWidget> w = needWidget(request);
            ensureUsable(w, path);
            later(w, [w] {
                if (!w)
                    return;
                bringToFront(w);
                // The reason given is Tab, as if the user tabbed in. Widgets that treat Tab focus
                // specially, such as a line edit selecting its text, react the same way.
                w->setFocus(Qt::TabFocusReason);
            });
            return ok;
        }
        if (op == QLatin1String("click")) {
            QObject *o = need(request);
            // Actions are triggered directly rather than clicked. Their enabled and visible state
            // is checked now, before the deferral.
            if (auto *a = qobject_cast<QAction *>(o)) {
                if (!a->isEnabled() || !a->isVisible())
                    throw QStringLiteral("disabled: ") + path;
                QPointer<QAction> action = a;
                later(a, [action] {
                    if (action)
                        action->trigger();
                });
                return ok;
            }
            // Any widget not handled above is clicked at its centre with the left mouse button.
            QPointer<QWidget> w = needWidget(request);
            ensureUsable(w, path);
            later(w, [w] {
                if (!w)
                    return;
                if (auto *b = qobject_cast<QAbstractButton *>(w.data()))
                    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
                else
                    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
            });
            return ok;
        }
        if (op == QLatin1String("button")) {
            // A button of a dialog by its caption, as the user reads it.
            QWidget *dialog = path.isEmpty() ? QApplication::activeModalWidget() : needWidget(request);
            if (!dialog)
                throw QStringLiteral("no dialog");
            const QString caption = request.value(QStringLiteral("text")).toString();
            // "否(&N)" reads 否: a mnemonic in brackets is not part of the caption.
            static const QRegularExpression mnemonic(QStringLiteral("\\s*\\([A-Za-z]\\)$"));
            // The search is recursive, and the first visible match in child order wins. A matching
            // but disabled button throws "disabled: " with the caption rather than going on to
            // another match.
            for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
                const QString shown = plainText(b->text());
                if (b->isVisible() && (shown == caption || QString(shown).remove(mnemonic) == caption)) {
                    ensureUsable(b, caption);
                    QPointer<QAbstractButton> button = b;
                    later(b, [button] {
                        if (button)
                            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                    });
                    return ok;
                }
            }
            throw QStringLiteral("no button ") + caption;
        }
        if (op == QLatin1String("choose")) {
            // A combo box item as the user picks it from the list.
            auto *combo = qobject_cast<QComboBox *>(need(request));
            if (!combo)
                throw QStringLiteral("not a combo box: ") + path;
            ensureUsable(combo, path);
            const QString item = request.value(QStringLiteral("text")).toString();
            // findText uses exact, case-sensitive matching by default and returns the first match,
            // or -1 when no item matches.
            const int index = combo->findText(item);
            if (index < 0)
                throw QStringLiteral("no item ") + item;
            QPointer<QComboBox> c = combo;
            later(combo, [c, index] {
                if (!c)
                    return;
                c->setFocus(Qt::MouseFocusReason);
                // setCurrentIndex alone emits only currentIndexChanged. activated, which Qt emits
                // for user picks, is emitted by hand so handlers that listen to it run as they
                // would for a user.
                c->setCurrentIndex(index);
                emit c->activated(index);
            });
            return ok;
        }
        if (op == QLatin1String("tab")) {
            auto *tabs = qobject_cast<QTabWidget *>(need(request));
            if (!tabs)
                throw QStringLiteral("not a page control: ") + path;
            // A missing index counts as 0. Hidden and disabled pages are refused before anything
            // is clicked.
            const int index = request.value(QStringLiteral("index")).toInt();
            if (index < 0 || index >= tabs->count() || !tabs->isTabVisible(index) || !tabs->isTabEnabled(index))
                throw QStringLiteral("no usable page %1").arg(index);
            QPointer<QTabBar> bar = tabs->tabBar();
            // The page changes through a click on its tab, the same route a user takes, rather
            // than through setCurrentIndex.
            later(bar, [bar, index] {
                if (bar)
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
            });
            return ok;
        }
        if (op == QLatin1String("cell")) {
            // Clicks a grid cell (row, visible column).
            auto *view = qobject_cast<QTableView *>(need(request));
            if (!view)
                throw QStringLiteral("not a grid: ") + path;
            const int row = request.value(QStringLiteral("row")).toInt();
            int column = request.value(QStringLiteral("column")).toInt();
            // Converts the requested visible column to a model column. With column 1 hidden, a
            // request for column 1 counts c=0 as shown 0, skips c=1, and matches c=2 as shown 1.
            for (int c = 0, shown = -1; c < view->model()->columnCount(); ++c) {
                if (!view->isColumnHidden(c) && ++shown == column) {
                    column = c;
                    break;
                }
            }
            const QModelIndex index = view->model()->index(row, column);
            // A row or column outside the model gives an invalid index and an error.
            if (!index.isValid())
                throw QStringLiteral("no cell %1,%2").arg(row).arg(column);
            QPointer<QTableView> v = view;
            const bool twice = request.value(QStringLiteral("double")).toBool();
            later(view, [v, index, twice] {
                if (!v)
                    return;
                // Scrolling first makes sure the cell is on screen, so visualRect gives a point
                // inside the viewport.
                v->scrollTo(index);
                const QPoint at = v->visualRect(index).center();
                QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
                if (twice)
                    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
            });
            return ok;
        }
        // Answers at once with the hint text. The hint is shown through a synthetic help event and
        // read back from QToolTip, so no real mouse is needed.
        if (op == QLatin1String("hint")) {
            // The hint the mouse resting on a grid cell shows: row, and the
            // column by its caption.
            auto *view = qobject_cast<QTableView *>(need(request));
            if (!view)
                throw QStringLiteral("not a grid: ") + path;
            const QString header = request.value(QStringLiteral("header")).toString();
            int column = -1;
            // Takes the first shown column whose header caption equals the request. If none
            // matches, the column stays -1, the index is invalid and the request fails.
            for (int c = 0; c < view->model()->columnCount() && column < 0; ++c) {
                if (!view->isColumnHidden(c) && view->model()->headerData(c, Qt::Horizontal).toString() == header)
                    column = c;
            }
            const QModelIndex index = view->model()->index(request.value(QStringLiteral("row")).toInt(), column);
            if (!index.isValid())
                throw QStringLiteral("no cell under ") + header;
            // The last hint goes first (it fades on a timer).
            QToolTip::hideText();
            QDeadlineTimer fade(2000);
            // Waits at most 2000 ms, handling events in slices of up to 50 ms, until the old hint
            // has gone. Otherwise isVisible could still report the previous hint.
            while (QToolTip::isVisible() && !fade.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            view->scrollTo(index);
            const QPoint at = view->visualRect(index).center();
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            // Read straight after the event is sent. An empty string means no hint was shown for
            // that cell.
            return { { QStringLiteral("text"), QToolTip::isVisible() ? QToolTip::text() : QString() } };
        }
        if (op == QLatin1String("item")) {
            // Double-clicks the item of a list or tree whose first column reads `text`.
            auto *view = qobject_cast<QAbstractItemView *>(need(request));
            if (!view || !view->model())
                throw QStringLiteral("not a list: ") + path;
            const QString wanted = request.value(QStringLiteral("text")).toString();
            // Search starts at the first top-level cell, looks only at exact display text, stops
            // at one hit and, through MatchRecursive, descends into tree children.
            const QModelIndexList hits = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, wanted, 1,
                Qt::MatchExactly | Qt::MatchRecursive);
            if (hits.isEmpty())
                throw QStringLiteral("no item ") + wanted;
            QPointer<QAbstractItemView> v = view;
            // A persistent index follows model changes between the answer and the deferred click.
            // If the row is removed meanwhile, it turns invalid and the click is dropped.
            const QPersistentModelIndex index = hits.first();
            later(view, [v, index] {
                if (!v || !index.isValid())
                    return;
                v->scrollTo(index);
                // The item is made current before the clicks.
                v->setCurrentIndex(index);
                const QPoint at = v->visualRect(index).center();
                QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
            });
            return ok;
        }
        if (op == QLatin1String("grab")) {
            QWidget *w = needWidget(request);
            const QString file = request.value(QStringLiteral("file")).toString();
            // Renders the widget now and writes a PNG to the given path, taken as given. A failed
            // write becomes an error answer.
            if (!w->grab().save(file, "PNG"))
                throw QStringLiteral("cannot save ") + file;
            return ok;
        }
        if (op == QLatin1String("resize")) {
            QWidget *w = needWidget(request);
            // A missing width or height counts as 0. QWidget::resize keeps the result within the
            // widget's minimum and maximum sizes.
            w->resize(request.value(QStringLiteral("width")).toInt(), request.value(QStringLiteral("height")).toInt());
            return ok;
        }
        if (op == QLatin1String("close")) {
            QPointer<QWidget> w = needWidget(request);
            // Deferred like the other actions. A close that the widget's close handling refuses
            // still answers ok.
            later(w, [w] {
                if (w)
                    w->close();
            });
            return ok;
        }
        if (op == QLatin1String("language")) {
            // Every text a user reads in a window, for the language check:
            // widget texts, hints, tab titles, grid headers, list items and
            // the window's actions. Editors' contents are data and left out.
            QJsonArray out;
            QWidget *window = needWidget(request);
            // Whitespace-only or empty texts are dropped, so every entry carries readable text.
            auto add = [&out](QObject *o, const QString &kind, const QString &text, bool clipped) {
                if (text.trimmed().isEmpty())
                    return;
                out.append(QJsonObject { { QStringLiteral("name"), o->objectName() },
                    { QStringLiteral("class"), QString::fromLatin1(o->metaObject()->className()) },
                    { QStringLiteral("kind"), kind }, { QStringLiteral("text"), text },
                    { QStringLiteral("clipped"), clipped } });
            };
            add(window, QStringLiteral("title"), window->windowTitle(), false);
            QList<QWidget *> widgets = window->findChildren<QWidget *>();
            for (QWidget *w : std::as_const(widgets)) {
                // isVisibleTo judges visibility relative to the window, so this works even while
                // the window itself is hidden. Child windows are left for their own request.
                if (!w->isVisibleTo(window) || w->isWindow())
                    continue;
                // Every widget contributes its tooltip. The branches below add at most one further
                // kind per widget, chosen by the first matching cast.
                add(w, QStringLiteral("hint"), w->toolTip(), false);
                if (auto *label = qobject_cast<QLabel *>(w)) {
                    // Word-wrapped labels are never marked clipped, since they can grow in height.
                    // The test is the same one-pixel slack as for buttons.
                    add(w, QStringLiteral("label"), label->text(),
                        !label->wordWrap() && label->sizeHint().width() > label->width() + 1);
                } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                    add(w, QStringLiteral("button"), plainText(button->text()),
                        !button->text().isEmpty() && button->sizeHint().width() > button->width() + 1);
                } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
                    add(w, QStringLiteral("group"), plainText(group->title()), false);
                } else if (auto *combo = qobject_cast<QComboBox *>(w); combo && !combo->isEditable()) {
                    for (int i = 0; i < combo->count(); ++i)
                        add(w, QStringLiteral("item"), combo->itemText(i), false);
                } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
                    for (int i = 0; i < tabs->count(); ++i) {
                        if (tabs->isTabVisible(i))
                            add(w, QStringLiteral("tab"), plainText(tabs->tabText(i)), false);
                    }
                } else if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
                    auto *table = qobject_cast<QTableView *>(view);
                    for (int c = 0; c < view->model()->columnCount(); ++c) {
                        if (!table || !table->isColumnHidden(c))
                            add(w, QStringLiteral("header"),
                                view->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), false);
                    }
                } else if (auto *browser = qobject_cast<QTextEdit *>(w); browser && browser->isReadOnly()) {
                    add(w, QStringLiteral("page"), browser->toPlainText(), false);
                } else if (auto *status = qobject_cast<QStatusBar *>(w)) {
                    add(w, QStringLiteral("status"), status->currentMessage(), false);
                }
            }
            // The search is recursive, so actions owned by menus and toolbars inside the window
            // are included too.
            for (QAction *action : window->findChildren<QAction *>()) {
                if (action->isVisible() && !action->isSeparator()) {
                    add(action, QStringLiteral("action"), plainText(action->text()), false);
                    // QAction's default tooltip is its text without mnemonics. A tooltip equal to
                    // that is dropped, so only a distinct hint is reported.
                    add(action, QStringLiteral("hint"), action->toolTip() == plainText(action->text()) ? QString()
                                                                                                      : action->toolTip(),
                        false);
                }
            }
            // A message box adds its main and informative texts. Its buttons are already covered
            // by the widget loop.
            if (auto *box = qobject_cast<QMessageBox *>(window)) {
                add(window, QStringLiteral("message"), box->text(), false);
                add(window, QStringLiteral("message"), box->informativeText(), false);
            }
            return { { QStringLiteral("texts"), out } };
        }
        // Any other op, including an empty one from a malformed line, ends in an error answer.
        throw QStringLiteral("unknown request ") + op;
    }

    // Owned by the agent and set up before the constructor body calls listen on it.
    QLocalServer m_server;
};

} // namespace

// extern "C" with an export macro gives an unmangled, exported symbol, so the function can be
// looked up by name at run time. It must run on the thread that owns the widgets, because all
// requests are served there.
extern "C" Q_DECL_EXPORT void tessaroStartTestAgent(const char *name)
{
    // The name is decoded from the local 8-bit encoding. The agent is left without an owner on
    // purpose, so it stays alive for the rest of the process.
    new Agent(QString::fromLocal8Bit(name));
}
