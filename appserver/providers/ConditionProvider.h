#pragma once

#include "providers/SqlProvider.h"

namespace tessaro::server {

// "pvdConSave": the saved conditions (system table DOCUS) of the user and
// program that LoadTable named last, by default the session's own. Client
// conditions are not taken; changes go through the saved-condition methods.
class ConditionProvider : public SqlProvider
{
public:
    explicit ConditionProvider(std::shared_ptr<ServerSession> session);

    void select(const QString &user, const QString &program);
    ApplyResult applyUpdates(const Delta &delta, int maxErrors) override;

protected:
    LevelSpec masterSpec() override;
    bool acceptsRequest() const override { return false; }

private:
    QString m_user, m_program;
};

} // namespace tessaro::server
