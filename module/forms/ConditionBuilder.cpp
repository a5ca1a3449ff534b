#include "forms/ConditionBuilder.h"

#include "core/Dialogs.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/VoredirCD.h"
#include "session/Brokers.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using tessaro::ClientDataSet;
using tessaro::Field;

TConditionBuilder::~TConditionBuilder() = default;

QString ConditionText::quoted(const QString &value)
{
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString ConditionText::test(const QString &column, const QString &op, const QString &value, bool numeric)
{
    QString right;
    if (op == QLatin1String("like"))
        right = quoted(QLatin1Char('%') + value + QLatin1Char('%'));
    else if (numeric)
        right = QString::number(value.trimmed().toDouble(), 'g', 15);
    else
        right = quoted(value);
    return QLatin1Char('(') + column + QLatin1Char(' ') + op + QLatin1Char(' ') + right + QLatin1Char(')');
}

namespace {

struct Column {
    QString name;
    QString label;
    bool numeric = false;
};

class SimpleConditionBuilder : public TConditionBuilder
{
public:
    SimpleConditionBuilder(const Setup &setup, std::function<QString(const char *, const char *)> text)
        : m_setup(setup)
        , m_text(std::move(text))
    {
        m_order = setup.keyFields;
    }

    void SetDefaultLimit(int rows) override { m_limit = qMax(0, rows); }
    QString Condition() const override { return m_condition; }
    QString OrderKeys() const override { return m_order; }
    int Limit() const override { return m_limit; }

    bool Execute(QWidget *parent) override
    {
        const QList<Column> columns = queryColumns();
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("frmSimpleQuery"));
        dialog.setWindowTitle(m_text("查询", "Query"));
        auto *form = new QFormLayout(&dialog);
        auto *field = new QComboBox(&dialog);
        field->setObjectName(QStringLiteral("cboField"));
        field->addItem(m_text("(全部资料)", "(all records)"));
        for (const Column &c : columns)
            field->addItem(c.label.isEmpty() ? c.name : c.label + QStringLiteral(" (") + c.name + QLatin1Char(')'));
        field->setCurrentIndex(qBound(0, m_lastColumn, int(columns.size())));
        auto *op = new QComboBox(&dialog);
        op->setObjectName(QStringLiteral("cboOperator"));
        const QList<QPair<QString, QString>> ops = { { m_text("等于", "equals"), QStringLiteral("=") },
            { m_text("包含", "contains"), QStringLiteral("like") },
            { m_text("不等于", "differs from"), QStringLiteral("<>") },
            { m_text("大于等于", "at least"), QStringLiteral(">=") },
            { m_text("小于等于", "at most"), QStringLiteral("<=") } };
        for (const auto &o : ops)
            op->addItem(o.first, o.second);
        op->setCurrentIndex(m_lastOperator);
        auto *value = new QLineEdit(m_lastValue, &dialog);
        value->setObjectName(QStringLiteral("edValue"));
        auto *limit = new QSpinBox(&dialog);
        limit->setObjectName(QStringLiteral("edTopRow"));
        limit->setRange(0, 99999999);
        limit->setSpecialValueText(m_text("不限", "no limit"));
        limit->setValue(m_limit);
        form->addRow(m_text("字段", "Column"), field);
        form->addRow(m_text("条件", "Comparison"), op);
        form->addRow(m_text("值", "Value"), value);
        form->addRow(m_text("最多笔数", "Rows at most"), limit);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setText(m_text("确定", "OK"));
        buttons->button(QDialogButtonBox::Cancel)->setText(m_text("取消", "Cancel"));
        form->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto syncValue = [&] {
            value->setEnabled(field->currentIndex() > 0);
            op->setEnabled(field->currentIndex() > 0);
        };
        QObject::connect(field, &QComboBox::currentIndexChanged, &dialog, syncValue);
        syncValue();
        value->setFocus();
        if (tessaro::Dialogs::exec(dialog) != QDialog::Accepted)
            return false;
        m_lastColumn = field->currentIndex();
        m_lastOperator = op->currentIndex();
        m_lastValue = value->text();
        m_limit = limit->value();
        if (m_lastColumn <= 0 || m_lastColumn > columns.size()) {
            m_condition = QStringLiteral("1=1");
        } else {
            const Column &c = columns.at(m_lastColumn - 1);
            const QString column
                = m_setup.masterTable.isEmpty() ? c.name : m_setup.masterTable + QLatin1Char('.') + c.name;
            m_condition = ConditionText::test(column, op->currentData().toString(), m_lastValue, c.numeric);
        }
        return true;
    }

private:
    // The master's stored columns that the user sees, without the selection mark.
    QList<Column> queryColumns() const
    {
        QList<Column> columns;
        ClientDataSet *master = m_setup.master;
        if (!master)
            return columns;
        for (Field *f : master->fields()) {
            if (f->fieldKind() != tessaro::FieldKind::Data || f->dataType() == tessaro::FieldType::DataSet)
                continue;
            if (!f->isVisible() && !TdmVoredir::IsAuditColumn(f->fieldName()))
                continue;
            columns.append({ f->fieldName(), f->displayLabel() == f->fieldName() ? QString() : f->displayLabel(),
                tessaro::FieldTypes::isNumeric(f->dataType()) });
        }
        return columns;
    }

    Setup m_setup;
    std::function<QString(const char *, const char *)> m_text;
    QString m_condition = QStringLiteral("1=1");
    QString m_order;
    int m_limit = 0;
    int m_lastColumn = 0;
    int m_lastOperator = 0;
    QString m_lastValue;
};

} // namespace

std::unique_ptr<TConditionBuilder> CreateSimpleConditionBuilder(
    const TConditionBuilder::Setup &setup, std::function<QString(const char *chinese, const char *english)> text)
{
    return std::make_unique<SimpleConditionBuilder>(setup, std::move(text));
}
