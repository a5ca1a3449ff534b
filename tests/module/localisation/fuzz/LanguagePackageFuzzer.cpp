// libFuzzer target for language packages: whatever a package file holds is
// read through a window's own language controller into a window with the
// kinds of controls the module's windows have, the controller itself among
// the window's children, as a window's start-up applies its packages.
#include "localisation/LanguageController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdint>
#include <cstdlib>

namespace {

// The file name is the controller's business; the fuzzer hands it one.
class FuzzController : public TKlLangController
{
public:
    using TKlLangController::TKlLangController;
    using TLanguageController::SetFileName;
};

template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// A window as the module builds them: its controller, a page control, edits,
// lists, grids, a pop-up menu with an action.
QWidget *makeWindow(FuzzController *&controller)
{
    auto *window = named(new QWidget, "frmFuzz");
    controller = named(new FuzzController(window), "LangController");
    named(new QLabel(QStringLiteral("姓名"), window), "lblName");
    named(new QLineEdit(window), "edTA001");
    auto *combo = named(new QComboBox(window), "cbTopRow");
    combo->addItems({QStringLiteral("10"), QStringLiteral("20")});
    combo->setCurrentIndex(1);
    auto *list = named(new QListWidget(window), "lbFields");
    list->addItems({QStringLiteral("a"), QStringLiteral("b")});
    auto *tree = named(new QTreeWidget(window), "lvCols");
    tree->setHeaderLabels({QStringLiteral("a"), QStringLiteral("b")});
    new QTreeWidgetItem(new QTreeWidgetItem(tree, {QStringLiteral("n0")}), {QStringLiteral("n1")});
    auto *grid = named(new QTableWidget(2, 3, window), "grdMain");
    grid->setHorizontalHeaderLabels({QStringLiteral("TA001"), QStringLiteral("TA002"), QStringLiteral("TA003")});
    auto *pages = named(new QTabWidget(window), "pgMain");
    auto *head = named(new QWidget, "tsHead");
    pages->addTab(head, QStringLiteral("单头"));
    pages->addTab(named(new QWidget, "tsBody"), QStringLiteral("单身"));
    auto *group = named(new QGroupBox(QStringLiteral("组"), head), "gbGroup");
    named(new QCheckBox(QStringLiteral("勾选"), group), "cbCheck");
    named(new QPushButton(QStringLiteral("确定"), group), "btnOk");
    named(new QPlainTextEdit(head), "mmNote");
    auto *menu = named(new QMenu(window), "pmGrid");
    named(menu->addAction(QStringLiteral("复制")), "actCopy");
    return window;
}

QString packageFile()
{
    static QTemporaryDir folder;
    return folder.filePath(QStringLiteral("TfrmFuzz.Lng"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Alert lines of refused packages go to a folder of the run's own.
    static QTemporaryDir installation;
    QFile registry(installation.filePath(QStringLiteral("Steward.conf")));
    if (registry.open(QIODevice::WriteOnly))
        registry.write("[General]\nClientPath=" + installation.path().toUtf8() + "\n");
    registry.close();
    qputenv("ORV_REGISTRY", registry.fileName().toLocal8Bit());
    static QApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString fileName = packageFile();
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    FuzzController *controller = nullptr;
    QWidget *window = makeWindow(controller);
    try {
        controller->SetFileName(fileName);
        controller->SetActive(true);
        if (controller->Active())
            controller->Apply(window);
        controller->SetActive(false);
    } catch (const LanguageControllerError &) {
        // A malformed package is the caller's error to show.
    }
    delete window;
    return 0;
}
