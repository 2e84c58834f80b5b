/*
 * Holds one copy of the reports for the whole process, replaced before routeJackMessages is
 * called.
 */
#include "link/reports.h"

#include "link/jack_messages.h"

namespace qdlink {

namespace {

Reports installed;

} // namespace

void installReports(const Reports& reports)
{
    installed = reports;
    routeJackMessages();
}

const Reports& installedReports()
{
    return installed;
}

} // namespace qdlink
