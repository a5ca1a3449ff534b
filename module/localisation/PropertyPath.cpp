/*
 * Resolves a dotted property path against a component and writes a text value at its end.
 * SetPropertyPath walks every part except the last, keeping a Target that records what has been
 * reached. Plain parts go through propertyObject, which finds fonts, lists of texts, designable
 * object-valued properties and direct children by name. Items_N and Columns_N go through indexed,
 * which reaches view columns and tree nodes. setOn then applies the last part according to the
 * Target's kind, using the Published functions. Nothing is written until setOn, so a part that
 * cannot be resolved only makes the call return false.
 */
#include "localisation/PropertyPath.h"

#include "localisation/PublishedProperties.h"

#include <QAbstractItemView>
#include <QMetaProperty>
#include <QTableView>
#include <QTreeWidget>

#include <memory>

namespace {

bool is(const QString &name, const char *candidate)
{
    return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
}

// What a path part can lead to: a component, a font or text list held by a
// component, a column of a view, or an item of a list or tree view.
struct Target {
    // Which fields are meaningful depends on kind: name for Font and Strings, index for Column,
    // item for TreeItem.
    enum class Kind { Object, Font, Strings, Column, TreeItem } kind = Kind::Object;
    QObject *object = nullptr;  // the component, or the view of a column or item
    QString name;               // the property holding a font or a list of texts
    int index = -1;             // column number
    QTreeWidgetItem *item = nullptr;
};

QAbstractItemView *viewOf(QObject *object)
{
    return qobject_cast<QAbstractItemView *>(object);
}

// The object held by a published property, or nullopt when there is none.
std::optional<Target> propertyObject(const Target &from, const QString &name)
{
    // Only a component can lead further; nothing is reached from a column, tree node, font or
    // list. Fonts are tried before lists and lists before properties, so a name that both would
    // accept resolves to the font.
    if (from.kind != Target::Kind::Object)
        return std::nullopt;
    if (Published::font(from.object, name))
        return Target{Target::Kind::Font, from.object, name};
    if (Published::strings(from.object, name))
        return Target{Target::Kind::Strings, from.object, name};
    const QMetaObject *meta = from.object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // Property names ignore case. A non-designable property is never followed, and the first
        // non-null, non-internal object found wins.
        if (name.compare(QLatin1String(property.name()), Qt::CaseInsensitive) != 0 || !property.isDesignable())
            continue;
        auto *held = property.read(from.object).value<QObject *>();
        if (held && !Published::isInternal(held))
            return Target{Target::Kind::Object, held};
    }
    // Owned sub-objects are reachable by name, as a component's sub-components are.
    QObject *child = from.object->findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
    // findChild matches the object name exactly, unlike the property names above, and searches
    // direct children only.
    if (child && !Published::isInternal(child))
        return Target{Target::Kind::Object, child};
    return std::nullopt;
}

QTreeWidgetItem *nodeAt(QTreeWidget *tree, int index)
{
    // Counts nodes in pre-order across all levels. With top items A (children A1, A2) and B, index
    // 2 is A2 and index 3 is B; an index past the end gives null.
    int seen = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (seen++ == index)
            return *it;
    }
    return nullptr;
}

enum class Step { Moved, Unchanged, Skip };

// "Items_N" and "Columns_N" in the middle of a path.
Step indexed(Target &target, const QString &base, int index)
{
    // Columns is tried before Items, and each only on a view or a tree. Items on anything else,
    // such as a combo box, falls through to propertyObject and becomes a list of texts.
    if (target.kind == Target::Kind::Object) {
        auto *tree = qobject_cast<QTreeWidget *>(target.object);
        if (QAbstractItemView *view = viewOf(target.object); view && is(base, "Columns")) {
            // A column at or past the model's count leaves the target on the view, and the walk
            // carries on from there.
            if (!view->model() || index >= view->model()->columnCount())
                return Step::Unchanged;
            target = Target{Target::Kind::Column, target.object, {}, index};
            return Step::Moved;
        }
        if (tree && is(base, "Items")) {
            QTreeWidgetItem *node = nodeAt(tree, index);
            if (!node)
                return Step::Unchanged;
            target = Target{Target::Kind::TreeItem, target.object, {}, -1, node};
            return Step::Moved;
        }
    }
    // Skip, which aborts the whole path, happens only when no held object is found either.
    const auto held = propertyObject(target, base);
    if (!held)
        return Step::Skip;
    target = *held;
    return Step::Moved;
}

bool setOn(const Target &target, const IndexedName &last, const QString &value)
{
    switch (target.kind) {
    case Target::Kind::Strings: {
        // A list of texts needs an index; "Items" alone writes nothing.
        if (last.index < 0)
            return false;
        QStringList lines = Published::strings(target.object, target.name).value_or(QStringList());
        // Rewriting the lines can move the selection, so the current index is read first and
        // restored afterwards. -2 marks an object that has no current index.
        const int keep = Published::itemIndex(target.object);
        while (lines.size() <= last.index)
            lines.append(QString());
        lines[last.index] = value;
        const bool done = Published::setStrings(target.object, target.name, lines);
        if (keep != -2)
            Published::setItemIndex(target.object, keep);
        return done;
    }
    case Target::Kind::Font:
        return Published::setFontProperty(target.object, target.name, last.base, value);
    case Target::Kind::Column: {
        QAbstractItemModel *model = viewOf(target.object)->model();
        if (is(last.base, "Caption") || is(last.base, "Title") || is(last.base, "Text"))
            return model->setHeaderData(target.index, Qt::Horizontal, value);
        // Width takes effect only on tree and table views; the result just reports whether the
        // value was a number.
        if (is(last.base, "Width")) {
            bool ok = false;
            const int width = value.trimmed().toInt(&ok);
            if (auto *tree = qobject_cast<QTreeView *>(target.object); ok && tree)
                tree->setColumnWidth(target.index, width);
            else if (auto *table = qobject_cast<QTableView *>(target.object); ok && table)
                table->setColumnWidth(target.index, width);
            return ok;
        }
        return false;
    }
    case Target::Kind::TreeItem:
        // Only the text of the node's first column changes.
        if (is(last.base, "Caption") || is(last.base, "Text")) {
            target.item->setText(0, value);
            return true;
        }
        return false;
    case Target::Kind::Object:
        return Published::setText(target.object, last.base, value);
    }
    return false;
}

} // namespace

IndexedName SplitIndexedName(const QString &part)
{
    // Splits at the first underscore: "Items_3" gives {"Items", 3}, and "A_B_2" gives {"A", -1}
    // because "B_2" is not a number.
    const qsizetype underscore = part.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return {part, -1};
    bool ok = false;
    const int index = part.mid(underscore + 1).toInt(&ok);
    // A negative or non-numeric suffix gives -1, so "Items_x" and "Items_-1" both do.
    return {part.left(underscore), ok && index >= 0 ? index : -1};
}

bool SetPropertyPath(QObject *component, const QString &path, const QString &value)
{
    // Internal objects, such as the language controller itself, accept no values.
    if (!component || Published::isInternal(component))
        return false;
    Target target{Target::Kind::Object, component};
    const QStringList parts = path.split(QLatin1Char('.'));
    QString lastPart = parts.last().trimmed();
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        if (!part.contains(QLatin1Char('_'))) {
            const auto held = propertyObject(target, part);
            if (!held)
                return false;
            target = *held;
            continue;
        }
        const IndexedName name = SplitIndexedName(part);
        // An indexed part other than a valid Items_N or Columns_N ends the walk. It becomes the
        // last part, and any parts after it are ignored.
        if (name.index < 0 || !(is(name.base, "Items") || is(name.base, "Columns"))) {
            lastPart = part; // the walk ends here
            break;
        }
        // Unchanged keeps walking from the same target.
        if (indexed(target, name.base, name.index) == Step::Skip)
            return false;
    }
    const IndexedName last = SplitIndexedName(lastPart);
    if (target.kind == Target::Kind::Object && target.object == component && last.index >= 0) {
        const auto held = propertyObject(target, last.base);
        if (!held)
            return false;
        target = *held;
    }
    return setOn(target, last, value);
}
