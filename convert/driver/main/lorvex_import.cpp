// The lorvex-import program: the command line's entry point.

#include "convert/driver/cli.h"

int main(int argc, char** argv) { return lorvex::cli_main(argc, argv); }
