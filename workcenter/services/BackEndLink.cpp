/*
 * Checks a call's argument count and forwards it to the back end that the link yields at call
 * time, passing the caller's list itself.
 */
#include "services/BackEndLink.h"

#include "BackEnd.h"

#include "core/Exception.h"

#include <QCoreApplication>

tessaro::Variant forwardCall(const BackEndLink &link, const QString &member, tessaro::VariantList &args,
                             int requiredArgs)
{
    // Too few arguments raise EOleError naming the member and both counts, before the back end is
    // asked.
    if (args.size() < requiredArgs)
        throw tessaro::EOleError(QCoreApplication::translate("BackEnd", "%1 needs %2 arguments, %3 given.")
                                         .arg(member)
                                         .arg(requiredArgs)
                                         .arg(args.size()));
    return BackEnd::call(link(), member, args);
}
