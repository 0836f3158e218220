#include "app/startup.h"

// The value runHost returns becomes the process exit status.
int main(int argc, char **argv) { return numbra::app::runHost(argc, argv); }
