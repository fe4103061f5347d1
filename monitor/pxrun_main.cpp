// pxrun: the function-test monitor of the card.
#include "monitor/ft_driver.h"

int main(int argc, char** argv)
{
    return pxrun_main(argc, argv);
}
