#include "monitor/ft_mon.h"

#include "monitor/ft_util.h"

FT_Monitor::FT_Monitor()
{
    util = new Util;
    util->monitor = this;
}

FT_Monitor::~FT_Monitor()
{
    delete util;
}
