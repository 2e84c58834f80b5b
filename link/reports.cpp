#include "link/reports.h"

#include "link/jack_messages.h"

namespace qdlink {

namespace {

Reports reports;

} // namespace

void installReports(const Reports& installed)
{
    reports = installed;
    routeJackMessages();
}

const Reports& installedReports()
{
    return reports;
}

} // namespace qdlink
