#include "candidate/CndI02CF.h"

#include "controls/GSpdBtn.h"
#include "controls/KlcEdit.h"
#include "data/DataSource.h"
#include "datamodules/BaseCD.h"

#include <QGridLayout>
#include <QLabel>

TfrmCndI02::TfrmCndI02(QWidget *owner)
    : TfrmSingle(owner)
{
    setObjectName(QStringLiteral("frmCndI02"));
    setWindowTitle(QStringLiteral("录入人才库基本信息"));
    resize(1000, 680);
    buildHeadPage();
}

TfrmCndI02::~TfrmCndI02() = default;

void TfrmCndI02::buildHeadPage()
{
    // The candidate's main columns, two to a row.
    const QList<QPair<const char *, const char *>> columns = {
        { "TA001", "人才编号" },
        { "TA002", "建立日期" },
        { "TA003", "姓名" },
        { "TA022", "英文姓名" },
        { "TA007", "出生日期" },
        { "TA008", "身份证号" },
        { "TA015", "联络电话一" },
        { "TA016", "联络电话二" },
        { "TA037", "电子邮件" },
        { "TA004", "应聘项目一" },
        { "TA013", "期望工作地区" },
        { "TA031", "备注" },
    };
    auto *grid = new QGridLayout(tbsHead1());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    TdmBase *dm = dmBase();
    int i = 0;
    for (const auto &column : columns) {
        auto *edit = new TKlDBEdit(tbsHead1());
        edit->setObjectName(QStringLiteral("ed") + QLatin1String(column.first));
        edit->SetCaption(QString::fromUtf8(column.second));
        edit->SetDataField(QLatin1String(column.first));
        if (dm)
            edit->SetDataSource(dm->dsMain());
        const int row = i / 2;
        const int col = (i % 2) * 2;
        grid->addWidget(edit->EditLabel(), row, col, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(edit, row, col + 1);
        ++i;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(int(columns.size() + 1) / 2, 1);
    SetFirstKeyEditor(findChild<QWidget *>(QStringLiteral("edTA001")));
    SetFirstDataEditor(findChild<QWidget *>(QStringLiteral("edTA002")));
    AddRequiredFields(QStringLiteral("cdsMain:TA003"));
}

void TfrmCndI02::FormClose(TCloseAction &action)
{
    action = caFree;
    SetResultCode(RunMode() == 7 || RunMode() == 8 ? 1 : 2);
    TfrmSingle::FormClose(action);
}
