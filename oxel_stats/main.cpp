/*
 * Passes the command line to oxel_stats_main, whose status becomes the exit code.
 */
#include "oxel_stats.h"

int main(int argc, char** argv)
{
    return oxel_stats_main(argc, argv);
}
