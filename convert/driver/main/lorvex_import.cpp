#include "convert/driver/cli.h"

int main(int argc, char** argv) { return lorvex::cli_main(argc, argv); }
