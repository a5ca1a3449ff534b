/*
 * Opens programs using a cache of ModuleLoader objects keyed by module file path, with one
 * ProgramRunner per open program. open() validates the code, loads or reuses the module, runs the
 * optional rights check, and then starts a runner. Runners stay in m_running until their finished
 * signal removes them and schedules their deletion; closeAll() frees the forms of those still
 * listed.
 */
#include "ProgramLauncher.h"

#include "ModuleLoader.h"

using tessaro::Variant;

ProgramLauncher::ProgramLauncher(QString moduleDir, HostObject host, QObject *parent)
    : QObject(parent)
    , m_moduleDir(std::move(moduleDir))
    , m_host(std::move(host))
{
}

ProgramLauncher::~ProgramLauncher()
{
    closeAll();
}

ModuleLoader *ProgramLauncher::loaderFor(const QString &programCode, int *failure)
{
    const QString file = ModuleLoader::moduleFileOf(m_moduleDir, programCode);
    // A file that loaded is reused. A failed load is not cached, so the next open tries the file
    // again.
    const auto known = m_loaders.constFind(file);
    if (known != m_loaders.constEnd())
        return known->get();
    auto loader = std::make_shared<ModuleLoader>();
    if (!loader->load(file)) {
        m_lastError = loader->errorString();
        *failure = loader->fileMissing() ? MissingModule : LoadFailed;
        return nullptr;
    }
    m_loaders.insert(file, loader);
    return loader.get();
}

int ProgramLauncher::open(const ProgramRunner::StartParams &params, Variant *modalResult)
{
    m_lastError.clear();
    // The code is normalised before validation, so " cndi02 " opens CNDI02C.so; an invalid code is
    // reported as MissingModule.
    const QString code = params.programCode.trimmed().toUpper();
    if (!ModuleLoader::isValidProgramCode(code)) {
        m_lastError = tr("\"%1\" is not a program code.").arg(params.programCode);
        return MissingModule;
    }
    int failure = Started;
    ModuleLoader *loader = loaderFor(code, &failure);
    if (!loader)
        return failure;
    // The rights check runs only after the module has loaded, so a missing module is reported
    // before a missing right.
    if (m_rightsCheck) {
        const int allowed = m_rightsCheck(code, &m_lastError);
        if (allowed != Started)
            return allowed;
    }

    auto *runner = new ProgramRunner(loader->getController(), m_host(), this);
    // The runner is listed before start() because a modal start returns only after its window is
    // gone, and by then finished may already have removed it and scheduled its deletion. removeOne
    // below tells these two cases apart.
    m_running << runner;
    connect(runner, &ProgramRunner::notified, this, [this, runner](int notification) {
        if (notification == ncShow)
            emit programShown(runner);
    });
    connect(runner, &ProgramRunner::finished, this, [this, runner](int resultCode) {
        m_running.removeOne(runner);
        runner->deleteLater();
        emit programClosed(runner->programCode(), resultCode);
    });
    ProgramRunner::StartParams start = params;
    start.programCode = code;
    const int result = runner->start(start, &m_lastError);
    if (result != ProgramRunner::Started) {
        if (m_running.removeOne(runner))
            runner->deleteLater();
        return result;
    }
    if (modalResult)
        *modalResult = runner->modalResult();
    return Started;
}

void ProgramLauncher::closeAll()
{
    // The loop works on a copy, since the finished handler edits m_running.
    const QList<ProgramRunner *> open = m_running;
    for (ProgramRunner *runner : open)
        if (runner->controller())
            runner->controller()->FreeForm(true);
    m_running.clear();
    qDeleteAll(open);
}
