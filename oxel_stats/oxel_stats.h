// The whole run of oxel_stats, callable more than once in one process (reset optind to 0 in between).
#pragma once

int oxel_stats_main(int argc, char** argv);
