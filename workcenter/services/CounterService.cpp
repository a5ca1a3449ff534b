#include "services/CounterService.h"

using tessaro::Variant;
using tessaro::VariantList;

CounterService::CounterService(BackEndLink link)
{
    // call name, call arguments, [company id, database name]; the first two by reference
    addMethod(QStringLiteral("GETCOUNTER"), [link](VariantList &args) {
        if (args.size() == 2)
            args << Variant();
        return forwardCall(link, QStringLiteral("GETCOUNTER"), args, 3);
    });
    addMethod(QStringLiteral("GetSysInfo"), [link](VariantList &args) {
        return forwardCall(link, QStringLiteral("GetSysInfo"), args, 1);
    });
}
