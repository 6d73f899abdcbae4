// The program velmora: the show on the native backends.
#include "demo/backends.h"
#include "demo/startup.h"

int main(int argc, char** argv) {
  install_native_backends();
  return demo_main(argc, argv);
}
