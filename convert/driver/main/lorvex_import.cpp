// The lorvex-import program: the command line's entry point.

#include "convert/driver/cli.h"
#include "convert/driver/heap_settings.h"

int main(int argc, char** argv) {
  lorvex::keep_heap_between_templates();
  return lorvex::cli_main(argc, argv);
}
