#include "common/reports.h"

namespace qdlink {

namespace {

Reports installed;

} // namespace

void installReports(const Reports& reports)
{
    installed = reports;
}

const Reports& installedReports()
{
    return installed;
}

} // namespace qdlink
