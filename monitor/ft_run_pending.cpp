// The parallel and the serial run of a document on the cards are not part
// of this build yet: a document that reaches them is reported as not run
// and fails, so that it can never pass unseen.
#include "monitor/ft_mon.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

namespace {

int not_run(FT_Monitor& m, const char* run)
{
    m.util->output_err("PXR: [Error] %s was not run: the %s run is not available\n", m.FT_NAME.c_str(), run);
    FtStatus = 0;
    return 0;
}

}  // namespace

int FT_Monitor::do_test(const YamlNode& /*doc*/)
{
    return not_run(*this, "parallel");
}

int FT_Monitor::do_seri_test(const YamlNode& /*doc*/)
{
    return not_run(*this, "serial");
}
